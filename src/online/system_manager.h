// The online start-up of one context (placeholder until it lands).
#pragma once

class QZSTEAM_SystemManager {
 public:
  virtual ~QZSTEAM_SystemManager() = default;
};
