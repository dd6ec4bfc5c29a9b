#pragma once
// A file package that stops its program dead at one step of Pack, as a kill or a power loss
// would: what it leaves is for the next program to finish or undo.
#include <signal.h>

#include "PackageUtils.h"

class TKilledPackage : public TPackageBase {
 public:
  using TPackageBase::TPackStep;
  explicit TKilledPackage(TPackStep at) : at_(at) {}

 protected:
  void PackStepDone(TPackStep step) override {
    if (step == at_) ::raise(SIGKILL);
  }

 private:
  TPackStep at_;
};
