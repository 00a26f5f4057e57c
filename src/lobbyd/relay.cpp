// The UDP relay: sessions opened at login, datagrams checked (length, version, session, tag,
// replay window) and counted when dropped, endpoints registered and moved only by authenticated
// datagrams, and forwarding within the token buckets to UDP or, without it, the control
// connection. Payloads are never read.
#include <sys/socket.h>
#include <sys/timerfd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "lobbyd/service_impl.h"

namespace vt::lobbyd {

namespace wire = lobby::wire;
namespace relay = lobby::relay;

namespace {
constexpr int64_t kUnreachableEveryUs = 2 * 1000000;
constexpr int64_t kSessionInUseUs = 120 * 1000000LL;
bool SameEndpoint(const sockaddr_storage& a, socklen_t alen, const sockaddr_storage& b, socklen_t blen) {
  return alen == blen && std::memcmp(&a, &b, alen) == 0;
}
// A link rule's "*": any user (no user has id 0).
constexpr lobby::UserId kAnyUser = 0;
}  // namespace

uint32_t Service::Impl::openSession(Connection& c) {
  const UserId user = c.user;
  uint32_t id = 0;
  do {
    std::array<uint8_t, 4> b{};
    lobby::RandomBytes(b);
    id = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  } while (id == 0 || sessions_.count(id) != 0);
  UdpSession& s = sessions_[id];
  s.user = user;
  // Derived at both ends, never sent.
  s.key = udpKeyOf(c, id);
  // The sender's budgets, as lobbyd.ini sets them (bursts of twice the rate).
  const double packets = static_cast<double>(limits().packetsPerSecond);
  const double bytes = static_cast<double>(limits().packetBytesPerSecond);
  s.packets = lobby::TokenBucket(packets, 2 * packets);
  s.bytes = lobby::TokenBucket(bytes, 2 * bytes);
  sessionOf_[user] = id;
  return id;
}

void Service::Impl::closeSession(uint32_t session) {
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return;
  auto of = sessionOf_.find(it->second.user);
  if (of != sessionOf_.end() && of->second == session) sessionOf_.erase(of);
  for (const auto& [target, pair] : it->second.pairs) forgetPair(it->second.user, target);
  sessions_.erase(it);
}

void Service::Impl::forgetPair(UserId sender, UserId target) {
  auto it = sendersTo_.find(target);
  if (it == sendersTo_.end()) return;
  it->second.erase(sender);
  if (it->second.empty()) sendersTo_.erase(it);
}

namespace {
constexpr size_t kDatagramBatch = 64;
constexpr size_t kDatagramsPerTurn = 256;
}  // namespace

void Service::Impl::readDatagrams() {
  incoming_.resize(kDatagramBatch);
  for (size_t budget = 0; budget < kDatagramsPerTurn;) {
    mmsghdr messages[kDatagramBatch]{};
    iovec parts[kDatagramBatch];
    sockaddr_storage senders[kDatagramBatch];
    for (size_t i = 0; i < kDatagramBatch; ++i) {
      parts[i] = {incoming_[i].data(), incoming_[i].size()};
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_name = &senders[i];
      messages[i].msg_hdr.msg_namelen = sizeof(senders[i]);
    }
    // MSG_TRUNC gives each datagram's real length, so an oversize one is seen as such, not cut.
    const int got = ::recvmmsg(udp_, messages, kDatagramBatch, MSG_TRUNC | MSG_DONTWAIT, nullptr);
    if (got <= 0) break;
    budget += static_cast<size_t>(got);
    for (size_t i = 0; i < static_cast<size_t>(got) && !udpBlocked_; ++i)
      handleDatagram(incoming_[i].data(), messages[i].msg_len, senders[i], messages[i].msg_hdr.msg_namelen);
    if (static_cast<size_t>(got) < kDatagramBatch) break;
  }
  sendOutgoing();
}

void Service::Impl::handleDatagram(const uint8_t* buffer, size_t n, const sockaddr_storage& from,
                                   socklen_t fromLen) {
  auto drop = [&](relay::Drop d) {
    count([d](ServiceCounters& k) { ++k.udpDrops[static_cast<size_t>(d)]; });
  };
  if (n > relay::kMaxDatagramBytes) {
    drop(relay::Drop::BadLength);
    return;
  }
  const std::span<const uint8_t> bytes(buffer, n);
  relay::Datagram d;
  relay::Drop r = relay::ParseHeader(bytes, d);
  auto s = sessions_.find(d.session);
  if (r == relay::Drop::None && s == sessions_.end()) r = relay::Drop::UnknownSession;
  if (r == relay::Drop::None) r = relay::Authenticate(bytes, s->second.key, s->second.window);
  if (r != relay::Drop::None) {
    drop(r);
    return;
  }
  UdpSession& session = s->second;
  // Only an authenticated datagram moves the endpoint, so nobody can steer a user's packets
  // elsewhere by spoofing its session id.
  if (!session.hasEndpoint || !SameEndpoint(session.endpoint, session.endpointLen, from, fromLen)) {
    if (session.hasEndpoint) count([](ServiceCounters& k) { ++k.endpointMoves; });
    session.hasEndpoint = true;
    session.endpoint = from;
    session.endpointLen = fromLen;
  }
  if (d.kind == relay::Kind::Register) {
    if (Connection* c = connectionOf(session.user)) send(*c, wire::UdpRegistered{});
  } else if (d.kind == relay::Kind::Data) {
    forward(session, d.peer, d.channel, d.payload);
  }
}

void Service::Impl::sendOutgoing() {
  mmsghdr messages[kDatagramBatch]{};
  iovec parts[kDatagramBatch];
  for (size_t first = 0; first < outgoingCount_;) {
    const size_t n = std::min(kDatagramBatch, outgoingCount_ - first);
    for (size_t i = 0; i < n; ++i) {
      Outgoing& o = outgoing_[first + i];
      parts[i] = {o.bytes.data(), o.size};
      messages[i] = {};
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_name = &o.to;
      messages[i].msg_hdr.msg_namelen = o.toLen;
    }
    // A datagram the socket does not take is lost, as the network may lose it; the rest go on.
    const int sent = ::sendmmsg(udp_, messages, static_cast<unsigned>(n), MSG_DONTWAIT);
    first += sent > 0 ? static_cast<size_t>(sent) : 1;
  }
  outgoingCount_ = 0;
}

void Service::Impl::forward(UdpSession& from, UserId target, uint8_t channel,
                            std::span<const uint8_t> payload) {
  if (payload.empty() || payload.size() > lobby::limits::kMaxPacketBytes ||
      channel >= lobby::limits::kChannels || target == from.user) {
    count([](ServiceCounters& k) { ++k.udpDrops[static_cast<size_t>(relay::Drop::BadLength)]; });
    return;
  }
  const int64_t now = nowUs();
  // A pair idle for 2 s has refilled to its burst, as good as a new one: such pairs are dropped
  // when many pile up.
  if (from.pairs.size() >= UdpSession::kPrunePairsAt)
    std::erase_if(from.pairs, [&](const auto& e) {
      const bool idle = now - e.second.lastUs >= 2 * 1000000;
      if (idle) forgetPair(from.user, e.first);
      return idle;
    });
  const double pairRate = static_cast<double>(limits().pairPacketsPerSecond);
  auto [pair, added] = from.pairs.try_emplace(target, UdpSession::Pair{{pairRate, 2 * pairRate}, now});
  if (added) sendersTo_[target].insert(from.user);
  pair->second.lastUs = now;
  // The sender's budget first: a flood to many targets is bounded as a whole.
  if (!from.packets.take(now) || !from.bytes.take(now, static_cast<double>(payload.size())) ||
      !pair->second.bucket.take(now)) {
    count([](ServiceCounters& k) { ++k.rateLimited; });
    return;
  }
  if (connectionOf(target) == nullptr) {
    unreachable(from, target);
    return;
  }
  // Test mode: the link rule that fits the pair best delays, loses or duplicates what passes here.
  lobby::LinkModel* link = linkBetween(from.user, target);
  if (link == nullptr) {
    deliver(from.user, target, channel, payload);
    return;
  }
  const std::vector<int64_t> copies = link->decide();
  const bool delayed = std::any_of(copies.begin(), copies.end(), [](int64_t us) { return us > 0; });
  count([&](ServiceCounters& k) {
    k.linkLost += copies.empty() ? 1 : 0;
    k.linkDelayed += delayed ? 1 : 0;
    k.linkDuplicated += copies.size() > 1 ? 1 : 0;
  });
  for (int64_t delayUs : copies) {
    if (delayUs <= 0) {
      deliver(from.user, target, channel, payload);
      continue;
    }
    egress_.emplace(now + delayUs, Delayed{from.user, target, channel, {payload.begin(), payload.end()}});
  }
  armEgress();
}

void Service::Impl::deliver(UserId from, UserId target, uint8_t channel, std::span<const uint8_t> payload) {
  Connection* to = connectionOf(target);
  if (to == nullptr) return;  // gone while a delayed packet waited
  auto ts = sessionOf_.find(target);
  UdpSession* targetSession = ts == sessionOf_.end() ? nullptr : &sessions_[ts->second];
  if (targetSession != nullptr && targetSession->hasEndpoint) {
    if (outgoingCount_ == outgoing_.size()) outgoing_.emplace_back();
    Outgoing& o = outgoing_[outgoingCount_++];
    relay::Datagram d{relay::Kind::Data, channel, ts->second, ++targetSession->outCounter, from, payload};
    o.size = relay::Encode(d, targetSession->key, o.bytes);
    o.to = targetSession->endpoint;
    o.toLen = targetSession->endpointLen;
    if (outgoingCount_ == kDatagramBatch) sendOutgoing();
    count([](ServiceCounters& k) { ++k.udpForwarded; });
    return;
  }
  // A target without UDP gets its packets over the control connection.
  send(*to, wire::Packet{from, channel, std::vector<uint8_t>(payload.begin(), payload.end())});
  count([](ServiceCounters& k) { ++k.tcpForwarded; });
}

void Service::Impl::armEgress() {
  itimerspec timing{};
  if (!egress_.empty()) {
    const int64_t wait = std::max<int64_t>(egress_.begin()->first - nowUs(), 1);
    timing.it_value.tv_sec = wait / 1000000;
    timing.it_value.tv_nsec = (wait % 1000000) * 1000;
  }
  ::timerfd_settime(egressTimer_, 0, &timing, nullptr);
}

void Service::Impl::releaseEgress() {
  const int64_t now = nowUs();
  while (!egress_.empty() && egress_.begin()->first <= now) {
    Delayed d = std::move(egress_.begin()->second);
    egress_.erase(egress_.begin());
    deliver(d.from, d.to, d.channel, d.payload);
  }
  sendOutgoing();
  armEgress();
}

lobby::LinkModel* Service::Impl::linkBetween(UserId from, UserId to) {
  if (links_.empty()) return nullptr;
  // The most specific rule first: the pair itself, then the sender's rule for anyone, then anyone's
  // rule for the target, then the rule for every pair.
  const std::pair<UserId, UserId> keys[] = {
      {from, to}, {from, kAnyUser}, {kAnyUser, to}, {kAnyUser, kAnyUser}};
  for (const auto& key : keys)
    if (auto link = links_.find(key); link != links_.end()) return link->second.get();
  return nullptr;
}

bool Service::Impl::setLink(UserId from, UserId to, const lobby::LinkParams& params) {
  if (!options_.testMode) return false;
  auto& slot = links_[{from, to}];
  if (!slot) slot = std::make_unique<lobby::LinkModel>(options_.idSeed.value_or(0), from, to);
  slot->set(params);
  return true;
}

bool Service::Impl::clearLink(UserId from, UserId to) {
  if (!options_.testMode) return false;
  links_.erase({from, to});
  return true;
}

void Service::Impl::peersLoggedOff(UserId user, uint32_t session) {
  const int64_t now = nowUs();
  auto inUse = [&](const UdpSession::Pair& p) { return now - p.lastUs < kSessionInUseUs; };
  std::set<UserId> told;
  if (auto own = sessions_.find(session); own != sessions_.end())
    for (const auto& [target, pair] : own->second.pairs)
      if (inUse(pair)) told.insert(target);
  if (auto senders = sendersTo_.find(user); senders != sendersTo_.end())
    for (UserId sender : senders->second) {
      auto of = sessionOf_.find(sender);
      if (sender == user || of == sessionOf_.end()) continue;
      const UdpSession& other = sessions_[of->second];
      auto pair = other.pairs.find(user);
      if (pair != other.pairs.end() && inUse(pair->second)) told.insert(sender);
    }
  for (UserId peer : told) {
    auto s = sessionOf_.find(peer);
    if (s == sessionOf_.end() || s->second == session) continue;
    UdpSession& peerSession = sessions_[s->second];
    peerSession.pairs.erase(user);
    forgetPair(peer, user);
    peerSession.unreachableSentUs.erase(user);  // the logging off is news, whatever was said before
    unreachable(peerSession, user);
  }
}

void Service::Impl::unreachable(UdpSession& from, UserId target) {
  const int64_t now = nowUs();
  // Forget targets told about long ago, so a sender trying many ids cannot grow this without end.
  if (from.unreachableSentUs.size() >= 256)
    std::erase_if(from.unreachableSentUs,
                  [&](const auto& e) { return now - e.second >= kUnreachableEveryUs; });
  auto [it, fresh] = from.unreachableSentUs.try_emplace(target, now);
  if (!fresh && now - it->second < kUnreachableEveryUs) return;
  it->second = now;
  if (Connection* c = connectionOf(from.user)) {
    send(*c, wire::PeerUnreachable{target});
    count([](ServiceCounters& k) { ++k.unreachableSent; });
  }
}

}  // namespace vt::lobbyd
