// The dispatch of received peer messages and the receive log.
#include "online/net_dispatch.h"

#include "online/net_send_queue.h"

void NetReceiveLog::Add(uint32_t frame, uint16_t size, uint16_t type, const NetAddress& from) {
  NetReceiveLogEntry& e = entries_[static_cast<size_t>(cursor_)];
  e.frame = frame;
  e.size = size;
  e.type = type;
  for (int i = 0; i < 8; ++i) e.from[i] = static_cast<uint8_t>(from.userId >> (8 * i));
  for (int i = 0; i < 4; ++i) e.from[8 + i] = static_cast<uint8_t>(from.channel >> (8 * i));
  cursor_ = (cursor_ + 1) % kEntries;
  if (count_ < kEntries) ++count_;
}

const NetReceiveLogEntry& NetReceiveLog::At(int i) const {
  return entries_[static_cast<size_t>((cursor_ - count_ + i + 2 * kEntries) % kEntries)];
}

void NetMsgDispatcher::SetHandler(uint16_t type, NetMsgHandler handler) {
  if (type >= 1 && type <= kNetMsgLastType) handlers_[type] = std::move(handler);
}

int NetMsgDispatcher::Drain(std::span<const uint8_t> queue, const NetSession& session, uint32_t frame) {
  int entries = 0;
  size_t pos = 0;
  while (pos < queue.size()) {
    NetQueueEntry entry;
    if (!ReadNetQueueEntry(queue.subspan(pos), entry)) {
      ++counters_.drainStopped;
      break;
    }
    Dispatch(entry.message, entry.address, session, frame);
    pos += kNetAddressBytes + entry.message.size();
    ++entries;
  }
  return entries;
}

NetMsgVerdict NetMsgDispatcher::Dispatch(std::span<const uint8_t> message, const NetAddress& from,
                                         const NetSession& session, uint32_t frame) {
  // Handlers change the room, so each message is judged against the room as it now stands.
  const NetSessionView view = ViewOfSession(session);
  const NetMsgSender sender = ResolveNetSender(view, from);
  NetMessage m;
  NetMsgVerdict v = DecodeNetMessage(message, m);
  if (v == NetMsgVerdict::kAccepted) v = CheckNetAuthority(view, sender, m);
  ++counters_.verdicts[static_cast<size_t>(v)];
  if (onDispatched) onDispatched(frame, sender, NetMsgTypeOf(message), NetMsgSize(message), v);
  if (IsNetMsgDrop(v)) {
    // A member's message that only comes out of step with the room (a watcher still in a battle
    // the host has left, a repeat from the last step) is refused, but its sender's link is alive:
    // a slow member is not to take a talking host for a silent one.
    if (v == NetMsgVerdict::kWrongState && markHeard) markHeard(sender);
    return v;
  }

  if (markHeard) markHeard(sender);
  switch (v) {
    case NetMsgVerdict::kVoice:
      break;  // the voice chat takes voice before it reaches the queue; here it is only logged
    case NetMsgVerdict::kServer:
    case NetMsgVerdict::kUnknown:
      // No type outside 1 to 53, nor the unused 4, 8, 15 and 24 to 26, reaches this layer's
      // handlers; they all go on to the session server.
      if (handleServerMessage) handleServerMessage(message, from);
      break;
    default:
      if (auto* status = std::get_if<NetMsgPeerStatus>(&m.body))
        status->statusFlags = AcceptedPeerStatusFlags(view, sender, status->statusFlags);
      if ((m.type == kNetMsgRoomStateRunning || m.type == kNetMsgInputFrames ||
           m.type == kNetMsgInputFramesPair) &&
          promoteStep)
        promoteStep(m.type, sender);
      if (handlers_[m.type])
        handlers_[m.type](m, sender);
      else
        ++counters_.noHandler;
      break;
  }
  log_.Add(frame, NetMsgSize(message), NetMsgTypeOf(message), from);
  return v;
}
