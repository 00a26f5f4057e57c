// The game's online objects of one online context: what the online layer's accessors answer from,
// so that several peers can share one test process, each with its own.
#pragma once

#include <memory>

#include "online/online_random.h"
#include "platform/online/online_context.h"

class QZSTEAM_SystemManager;
struct NetSendQueue;
class QZSTEAM_CNetworker;
class GAMESTEAM_CNetworkTransport;
class NetCtrl;
class NetCtrlSignal;
class GAME_CNetworkServer;
class GAMESTEAM_CClassGenerator;
class QZSTEAM_CRankingThreadManager;
class GAMESTEAM_COnlineStorageTransfer;
class AchievementQueue;
class AchievementUnlocker;
struct LeaderboardState;
class QZSTEAM_CRankingReader;
class QZSTEAM_CRankingWriter;
class GAMESTEAM_CRanking;
class RankingRoomCache;
class QZSTEAM_CVoiceSound;
class QZSTEAM_CVoiceChatManager;

// Declared in the order the online start-up makes them, so that they go in reverse order.
struct OnlineObjects : vt::online::ContextObjects {
  OnlineObjects();
  ~OnlineObjects() override;
  std::unique_ptr<QZ_MersenneTwisters> mt19937;  // made by AllocateRandomGenerators
  std::unique_ptr<QZSTEAM_SystemManager> systemManager;
  std::unique_ptr<NetSendQueue> sendQueue;
  std::unique_ptr<QZSTEAM_CNetworker> networker;
  // The transport callbacks, made by the session server's first session reset; they stay with the
  // context whatever server it has.
  std::unique_ptr<GAMESTEAM_CNetworkTransport> transport;
  std::unique_ptr<NetCtrl> netCtrl;
  std::unique_ptr<NetCtrlSignal> netCtrlSignal;
  std::unique_ptr<GAME_CNetworkServer> networkServer;
  std::unique_ptr<GAMESTEAM_CClassGenerator> classGenerator;  // null until InitOnlineSystem succeeds
  // User storage and the worker that runs its transfers, made with the first transfer. The worker
  // stops before any object goes: its bodies write into the card stores and the transfer.
  std::unique_ptr<GAMESTEAM_COnlineStorageTransfer> storageTransfer;
  std::unique_ptr<QZSTEAM_CRankingThreadManager> taskThreadManager;
  // The achievement queue and the user's statistics, made on first use.
  std::unique_ptr<AchievementQueue> achievementQueue;
  std::unique_ptr<AchievementUnlocker> achievementUnlocker;
  // Leaderboards: the board table, the reader and the writer (whose score cache file moves on the
  // worker above), the ranking screens' row cache and the room snapshot's event ring.
  std::unique_ptr<LeaderboardState> leaderboardState;
  std::unique_ptr<QZSTEAM_CRankingReader> rankingReader;
  std::unique_ptr<QZSTEAM_CRankingWriter> rankingWriter;
  std::unique_ptr<GAMESTEAM_CRanking> ranking;
  std::unique_ptr<RankingRoomCache> rankingRoomCache;
  // Voice chat and the sound its voices play on, made on first use; the manager goes first.
  std::unique_ptr<QZSTEAM_CVoiceSound> voiceSound;
  std::unique_ptr<QZSTEAM_CVoiceChatManager> voiceChat;
};

// The current context's objects, hung on it at first use; nullptr without a current context.
OnlineObjects* GetOnlineObjects();

// One object of the current context, made with its default constructor on first use; nullptr
// without a current context.
template <class T>
T* GetContextObject(std::unique_ptr<T> OnlineObjects::*slot) {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return nullptr;
  std::unique_ptr<T>& object = objects->*slot;
  if (object == nullptr) object = std::make_unique<T>();
  return object.get();
}
