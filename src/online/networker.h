// The peer-to-peer networker of one online context (placeholder until the networker lands).
#pragma once

class QZ_CNetworker {
 public:
  virtual ~QZ_CNetworker() = default;
};

class QZSTEAM_CNetworker : public QZ_CNetworker {};

// The current context's networker, made on first use (nullptr without a context).
QZSTEAM_CNetworker* GetContextNetworker();
