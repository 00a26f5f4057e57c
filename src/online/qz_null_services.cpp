// The NULL friend list and title-managed storage.
#include "online/qz_null_services.h"

int QZ_CTitleManagedStorageNULL::Start() {
  counter_ = 0;
  return 0;
}

int QZ_CTitleManagedStorageNULL::IsBusy() {
  // The counter stops at kBusyCalls, so it cannot overflow however long polling lasts; after
  // Start, calls 1 to 179 give 1, the 180th and later give 0.
  if (counter_ < kBusyCalls) ++counter_;
  return counter_ < kBusyCalls ? 1 : 0;
}

// Each Poll advances the same counter as IsBusy.
int QZ_CTitleManagedStorageNULL::Poll() { return IsBusy() != 0 ? -100 : 0; }

QZ_CFriendList* GetFriendList() {
  static QZ_CFriendListNULL list;
  return &list;
}

QZ_CTitleManagedStorage* GetTitleManagedStorage() {
  static QZ_CTitleManagedStorageNULL storage;
  return &storage;
}
