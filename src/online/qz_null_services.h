// The friend list and title-managed storage interfaces of the online layer and their NULL
// implementations, the only ones this game has: every operation gives a fixed answer.
#pragma once

#include <cstdint>

// Operations named by their place in the interface carry no meaning beyond their fixed answers.
class QZ_CFriendList {
 public:
  virtual int IsReady() = 0;
  virtual int Operation2() = 0;
  virtual int Operation3() = 0;
  virtual void Refresh() = 0;
  virtual void Operation5() = 0;
  virtual void Operation6() = 0;
  virtual ~QZ_CFriendList() = default;
};

class QZ_CFriendListNULL : public QZ_CFriendList {
 public:
  int IsReady() override { return 1; }
  int Operation2() override { return 0; }
  int Operation3() override { return 0; }
  void Refresh() override {}
  void Operation5() override {}
  void Operation6() override {}
};

class QZ_CTitleManagedStorage {
 public:
  virtual ~QZ_CTitleManagedStorage() = default;
  virtual int Operation1() = 0;
  virtual int Operation2() = 0;
  virtual int Start() = 0;
  virtual int IsBusy() = 0;
  virtual int Poll() = 0;
  virtual int Operation6() = 0;
};

// Pretends an operation that is busy for 179 polls after Start and done from the 180th on.
class QZ_CTitleManagedStorageNULL : public QZ_CTitleManagedStorage {
 public:
  static constexpr int32_t kBusyCalls = 180;
  int Operation1() override { return 0; }
  int Operation2() override { return 0; }
  int Start() override;
  // Counts the call (up to 180): 1 while fewer than 180 calls were made since Start.
  int IsBusy() override;
  // -100 while busy, else 0.
  int Poll() override;
  int Operation6() override { return 0; }

 private:
  int32_t counter_ = 0;
};

// Created on first use.
QZ_CFriendList* GetFriendList();
QZ_CTitleManagedStorage* GetTitleManagedStorage();
