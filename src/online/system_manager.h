// The online start-up of one online context: the system manager with its two steps (the
// application with its task lists and the random generators; then the queues, the networker,
// the net-battle control, the session server and the per-frame tasks), the start-up driver and the
// task bodies that carry the peer traffic every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "online/qz_application.h"

class QZ_CNetworker;

class QZ_SystemManager {
 public:
  virtual ~QZ_SystemManager() = default;
  // Builds the application; 0 when its Init refuses.
  virtual int InitApplication(const int32_t* params) = 0;
  virtual int InitNetwork() { return 1; }
};

class QZSTEAM_SystemManager : public QZ_SystemManager {
 public:
  QZSTEAM_SystemManager();
  ~QZSTEAM_SystemManager() override;
  int InitApplication(const int32_t* params) override;
  int InitNetwork() override;
  QZ_CApplication* Application() { return application_.get(); }
  // Deletes the application (both task lists with their tasks).
  void DeleteApplication() { application_.reset(); }

 private:
  std::unique_ptr<QZ_CApplication> application_;
  // Bookkeeping that only the constructor writes and nothing reads.
  uint32_t bookkeeping_[8] = {};
  struct Helper {
    std::vector<uint32_t> first;
    std::vector<uint32_t> second;
    int32_t word = -1;
  };
  std::unique_ptr<Helper> helper_;
};

// The current context's system manager (null before InitOnlineSystem ran there).
QZSTEAM_SystemManager* GetSystemManager();

// Builds the current context's online layer: the system manager, InitApplication, InitNetwork and
// the class generator. A failing step ends start-up through AppAssert with the step's name.
// Returns 0.
int InitOnlineSystemInContext();

// The per-frame online callback the net-battle control task calls (the online-mode manager's
// frame function, registered at start-up); process-wide, since the same code serves every context.
void SetOnlineFrameCallback(void (*callback)());

// Task priorities of the per-frame work.
inline constexpr uint32_t kTaskPriorityP2PReceive = 0x01010000;
inline constexpr uint32_t kTaskPriorityNetCtrl = 0x01020000;
inline constexpr uint32_t kTaskPriorityP2PSend = 0x30000000;

// The task bodies and their factories; each carries the networker it works on.
class QZ_CNetworkSender : public QZ_TaskNode {
 public:
  explicit QZ_CNetworkSender(QZ_CNetworker* networker) : networker_(networker) {}
  // Ticks the resend slots, sends, resets the send queue.
  int Run() override;

 private:
  QZ_CNetworker* networker_;
};

class QZ_CNetworkReceiver : public QZ_TaskNode {
 public:
  explicit QZ_CNetworkReceiver(QZ_CNetworker* networker) : networker_(networker) {}
  int Run() override;

 private:
  QZ_CNetworker* networker_;
};

class GAME_CNetworkTask : public QZ_TaskNode {
 public:
  // Calls the registered online callback, if any.
  int Run() override;
};

class QZ_CNetworkSenderFactory : public QZ_TaskNodeFactory {
 public:
  explicit QZ_CNetworkSenderFactory(QZ_CNetworker* networker) : networker_(networker) {}
  std::unique_ptr<QZ_TaskNode> Create() override;

 private:
  QZ_CNetworker* networker_;
};

class QZ_CNetworkReceiverFactory : public QZ_TaskNodeFactory {
 public:
  explicit QZ_CNetworkReceiverFactory(QZ_CNetworker* networker) : networker_(networker) {}
  std::unique_ptr<QZ_TaskNode> Create() override;

 private:
  QZ_CNetworker* networker_;
};

class GAME_CNetworkTaskFactory : public QZ_TaskNodeFactory {
 public:
  std::unique_ptr<QZ_TaskNode> Create() override;
};
