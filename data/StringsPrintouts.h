#pragma once
// The printout captions: StringIDs 20-52, 100-170 and 300-477.
#include "StringUtils_ib.h"

class TKVStringProxy_Printout : public TIBStringProxy {
 public:
  using TIBStringProxy::TIBStringProxy;
  std::string GetSQL() override;
};
