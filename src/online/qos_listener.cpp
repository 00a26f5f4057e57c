// The ping measurement of the session server.
#include "online/qos_listener.h"

#include <algorithm>
#include <climits>

#include "online/net_records.h"
#include "online/qz_application.h"
#include "online/server_messages.h"

GAMESTEAM_QoSListner::GAMESTEAM_QoSListner(QZ_Timer* timer)
    : timer_(timer != nullptr ? timer : &CreateHQTimer()->timer) {}

void GAMESTEAM_QoSListner::Reset() { entries_.fill(Entry{}); }

uint64_t GAMESTEAM_QoSListner::Now() { return timer_->Microseconds(); }

GAMESTEAM_QoSListner::Entry* GAMESTEAM_QoSListner::ActiveEntryOf(uint64_t id) {
  for (Entry& e : entries_)
    if (e.active != 0 && e.peer == id) return &e;
  return nullptr;
}

bool GAMESTEAM_QoSListner::IsMeasuring(uint64_t id) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.active != 0 && e.peer == id; });
}

bool GAMESTEAM_QoSListner::Measuring() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.active != 0; });
}

void GAMESTEAM_QoSListner::AddPeer(uint64_t id, uint32_t frame) {
  if (ActiveEntryOf(id) != nullptr) return;
  for (Entry& e : entries_) {
    if (e.active != 0) continue;
    e = Entry{};
    e.peer = id;
    e.active = 1;
    e.addedFrame = frame;
    return;
  }
}

int GAMESTEAM_QoSListner::Update(uint32_t frame) {
  int measuring = 0;
  for (Entry& e : entries_) {
    if (e.active == 0) continue;
    if (e.replies >= kPings) {
      e.active = 0;
      e.complete = 1;
      continue;
    }
    if (frame - e.addedFrame >= kGiveUpFrames) {
      e.active = 0;  // not complete: GetPing answers -1 and the entry is free
      continue;
    }
    ++measuring;
    uint64_t& sent = e.sendTimes[e.replies];
    if (sent != 0 && frame - e.sentFrame < kResendFrames) continue;
    // 0 means "not sent", and a resend must not reuse the time of the ping it replaces.
    uint64_t t = std::max<uint64_t>(Now(), 1);
    if (t <= sent) t = sent + 1;
    sent = t;
    e.sentFrame = frame;
    PostNetServerMessage(kNetMsgPing, NetMsgPingTime{.time = t}, NetAddress{e.peer, kNetChannel, 0});
  }
  return measuring;
}

void GAMESTEAM_QoSListner::OnPingReply(uint64_t sender, uint64_t echoedTime) {
  Entry* e = ActiveEntryOf(sender);
  if (e == nullptr || e->replies >= kPings || echoedTime == 0) return;
  // Only the ping in flight counts: a duplicated or late reply to an answered or replaced ping
  // would otherwise add a second sample for one ping.
  if (e->sendTimes[e->replies] != echoedTime) return;
  const uint64_t now = Now();
  if (now < echoedTime) return;
  e->samples[e->replies] = (now - echoedTime) / 1000;
  ++e->replies;
}

int GAMESTEAM_QoSListner::GetPing(uint64_t id) const {
  for (const Entry& e : entries_) {
    if (e.active != 0 || e.complete == 0 || e.peer != id) continue;
    uint64_t sum = 0;
    uint64_t largest = 0;
    for (uint64_t s : e.samples) {
      sum += s;
      largest = std::max(largest, s);
    }
    return static_cast<int>(std::min<uint64_t>((sum - largest) / 4, INT_MAX));
  }
  return -1;
}
