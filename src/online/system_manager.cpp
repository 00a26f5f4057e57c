// The online start-up of one context and the per-frame task bodies.
#include "online/system_manager.h"

#include "app/app_state.h"
#include "app/lib_debug.h"
#include "app/lib_log.h"
#include "online/class_generator.h"
#include "online/net_ctrl.h"
#include "online/net_send_queue.h"
#include "online/network_server.h"
#include "online/networker.h"
#include "online/online_objects.h"
#include "online/online_random.h"
#include "online/online_seams.h"

namespace {

void (*g_onlineFrameCallback)() = nullptr;

// Whether a packet's sender is another connected member of the current context's room: members
// have a receive budget of their own.
bool IsSessionMember(uint64_t user) {
  const NetSession& session = GetNetCtrl()->session;
  for (const NetPeer& peer : session.peers)
    if (&peer != session.local && peer.IsConnected() && peer.address.userId == user) return true;
  return false;
}

// A trace line for the per-frame tasks, in the trace file only: three a frame would bury the run
// report's lines and the terminal.
void TraceTask(uint32_t priority) { vt::TracePrint("online task 0x%08X\n", priority); }

}  // namespace

QZSTEAM_SystemManager::QZSTEAM_SystemManager() : helper_(std::make_unique<Helper>()) { bookkeeping_[0] = 1; }

QZSTEAM_SystemManager::~QZSTEAM_SystemManager() = default;

int QZSTEAM_SystemManager::InitApplication(const int32_t* /*params*/) {
  auto application = std::make_unique<QZWin_CApplication>();
  int32_t block[65] = {};
  block[64] = -1;
  if (application->Init(block) == 0) return 0;
  application_ = std::move(application);
  AllocateRandomGenerators();
  // Generator 0 from the timer's milliseconds, then generator 1 from a second reading.
  QZ_MersenneTwisters* twisters = GetMt19937();
  QZWin_HQTimer& timer = CreateHQTimer()->timer;
  if (twisters != nullptr) {
    (*twisters)[0].seed(static_cast<uint32_t>(timer.Milliseconds()));
    (*twisters)[1].seed(static_cast<uint32_t>(timer.Milliseconds()));
  }
  return 1;
}

int QZSTEAM_SystemManager::InitNetwork() {
  // 1. The queues: 256 KiB each way, no delay buffers, seven 1024-byte resend slots.
  NetSendQueue* queue = GetNetSendQueue();
  InitNetQueues(*queue, kNetQueueBytes, kNetResendSlots, kNetResendSlotBytes);
  DebugPrint("online: InitNetwork 1 queues\n");
  // 2. The networker and its join-request callback (the session server makes the transport
  // callbacks with its first session reset).
  QZSTEAM_CNetworker* networker = GetContextNetworker();
  networker->RegisterJoinCallback();
  networker->isSessionMember = IsSessionMember;
  DebugPrint("online: InitNetwork 2 networker\n");
  // 3. The net-battle control with its receive log.
  GetNetCtrl()->CreateReceiveLog();
  GetNetCtrlSignal();
  DebugPrint("online: InitNetwork 3 net-battle control\n");
  // 4. The session server (its lobby key and search filter tables are part of it) and its
  // search-result nodes.
  GetContextNetworkServer()->FillSearchResultList();
  DebugPrint("online: InitNetwork 4 session server\n");
  // 5, 6. The peer send task after the scene, the peer receive task before it.
  QZ_CApplication* app = application_.get();
  QZ_CNetworkSenderFactory sender(networker);
  app->TaskListB().AddTask(sender, kTaskPriorityP2PSend);
  QZ_CNetworkReceiverFactory receiver(networker);
  app->TaskListA().AddTask(receiver, kTaskPriorityP2PReceive);
  DebugPrint("online: InitNetwork 5-6 tasks\n");
  // 7. The leaderboards.
  GetOnlineSeams().initLeaderboards();
  DebugPrint("online: InitNetwork 7 leaderboards\n");
  // 8. A lobby named on the command line waits for the boot to hand it on.
  if (g_ConnectLobbyId != 0) {
    networker->SetInvitedLobby(static_cast<uint64_t>(g_ConnectLobbyId));
    networker->SetJoinState(0, 1);
  }
  DebugPrint("online: InitNetwork 8 join state %d\n", networker->GetJoinState(0));
  // 9. The net-battle control task after the receive task.
  GAME_CNetworkTaskFactory control;
  app->TaskListA().AddTask(control, kTaskPriorityNetCtrl);
  DebugPrint("online: InitNetwork 9 net-battle control task\n");
  return 1;
}

QZSTEAM_SystemManager* GetSystemManager() {
  OnlineObjects* objects = GetOnlineObjects();
  return objects != nullptr ? objects->systemManager.get() : nullptr;
}

int InitOnlineSystemInContext() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return 0;
  InstallOnlineSeams();
  objects->systemManager = std::make_unique<QZSTEAM_SystemManager>();
  QZSTEAM_SystemManager& manager = *objects->systemManager;
  if (manager.InitApplication(nullptr) == 0) {
    AppAssert("InitApplication");
    return 0;
  }
  DebugPrint("online: InitApplication\n");
  if (manager.InitNetwork() == 0) {
    AppAssert("InitNetwork");
    return 0;
  }
  GAMESTEAM_CClassGeneratorFactory factory;
  objects->classGenerator.reset(static_cast<GAMESTEAM_CClassGenerator*>(factory.Create()));
  DebugPrint("online: class generator\n");
  return 0;
}

void SetOnlineFrameCallback(void (*callback)()) { g_onlineFrameCallback = callback; }

int QZ_CNetworkSender::Run() {
  TraceTask(kTaskPriorityP2PSend);
  if (networker_ == nullptr) return 0;
  TickResendSlots();
  networker_->Send();
  ResetNetSendQueue();
  return 0;
}

int QZ_CNetworkReceiver::Run() {
  TraceTask(kTaskPriorityP2PReceive);
  if (networker_ != nullptr) networker_->Receive();
  return 0;
}

int GAME_CNetworkTask::Run() {
  TraceTask(kTaskPriorityNetCtrl);
  if (g_onlineFrameCallback != nullptr) g_onlineFrameCallback();
  return 0;
}

std::unique_ptr<QZ_TaskNode> QZ_CNetworkSenderFactory::Create() {
  return std::make_unique<QZ_CNetworkSender>(networker_);
}
std::unique_ptr<QZ_TaskNode> QZ_CNetworkReceiverFactory::Create() {
  return std::make_unique<QZ_CNetworkReceiver>(networker_);
}
std::unique_ptr<QZ_TaskNode> GAME_CNetworkTaskFactory::Create() {
  return std::make_unique<GAME_CNetworkTask>();
}
