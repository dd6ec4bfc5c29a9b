/*
 * Keeps the program-wide staff data pointer, null until SetStaffData sets it.
 */
#include "StaffData.h"

namespace {
TStaffData* g_staffData = nullptr;
}

TStaffData* StaffData() {
  return g_staffData;
}
void SetStaffData(TStaffData* data) {
  g_staffData = data;
}
