// A valid message of every layer type, with fields that differ from their neighbours, built
// through the builders; shared by the message, authority and dispatch tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "online/net_authority.h"
#include "online/net_messages.h"

namespace net_samples {

// Fills every byte of the record with seed, seed + 1, seed + 2 and so on, wrapping at 256. Seeds
// far apart, such as 1 and 101, give two records that differ in every byte, and the seed itself
// lands in byte 0. The battle offset test relies on this when it reads 2 and 102 at the start of
// the two side records.
inline NetSelectRecord SampleSelect(uint8_t seed) {
  NetSelectRecord r;
  uint8_t* p = reinterpret_cast<uint8_t*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) p[i] = static_cast<uint8_t>(seed + i);
  return r;
}

// Every field is derived from the member's index, so a record read at a shifted offset shows the
// wrong number. For example, member 2 gets step 3, card byte 3 = 3 and ping 32, and member 5 gets
// preset message 5. The battle offset test reads exactly these values back.
inline NetMsgMemberTable SampleTable() {
  NetMsgMemberTable t;
  for (int i = 0; i < kNetMaxPeers; ++i) {
    t.pub[i].userId = 0x0100000000000010ull + static_cast<uint64_t>(i);
    // snprintf cuts the text to the field's size and ends it with a terminator, so a long index
    // cannot overrun the name.
    std::snprintf(t.pub[i].name, sizeof t.pub[i].name, "member %d", i);
    t.pub[i].cardReference[3] = static_cast<uint8_t>(i + 1);
    t.pub[i].hasCardReference = 1;
    t.status[i].step = static_cast<uint16_t>(i + 1);
    t.status[i].flags = static_cast<uint16_t>(0x4 | i);
    t.status[i].ping = static_cast<uint16_t>(30 + i);
    t.status[i].presetMessage = static_cast<uint8_t>(i);
  }
  return t;
}

// The values are distinct so their offsets can be checked: seed1 is read back at byte 568 of a
// room-state battle.
inline NetBattleSettings SampleSettings() {
  NetBattleSettings s;
  s.stageDecided = 1;
  s.stage = 7;
  s.stageExtra = 0x0203;
  s.seed1 = 0x11223344;
  s.seed2 = 0x55667788;
  return s;
}

// Maps each type to the body layout it is built with, so several types share one case. Each value
// lies inside the range the decoder accepts, because the round-trip test rebuilds the decoded
// message and compares bytes. A value the decoder rejected or changed would break that test.
inline NetMsgBody SampleBody(uint16_t type) {
  // Member count 3 and session flags 0x25 are read back at bytes 4 and 7 of the battle offset
  // test.
  const NetSessionWord word{3, 1, 1, 0x25};
  switch (type) {
    case kNetMsgPeerStatus:
      return NetMsgPeerStatus{0x14, 0, 87};
    case kNetMsgRoomState:
      return NetMsgRoomState{word, SampleTable()};
    case kNetMsgRoomStateSelect:
    case kNetMsgSetupStage:
      return NetMsgRoomStateSelect{word, SampleTable(), {SampleSelect(1), SampleSelect(101)}};
    case kNetMsgRoomStateBattle:
    case kNetMsgRoomStateRunning:
    case kNetMsgSetupBattle:
      return NetMsgRoomStateBattle{
          word, SampleTable(), SampleSettings(), 0x99AABBCC, {SampleSelect(2), SampleSelect(102)}, {}};
    case kNetMsgSetupSelect:
      return NetMsgSetupSelect{word, SampleTable(), SampleSettings(), 0x0A0B0C0D, {}};
    case kNetMsgPassSeat:
      return NetMsgSideValue{1, 0};
    case kNetMsgBattleReady:
      return NetMsgSideValue{1, 1};
    case kNetMsgColorCursor:
    case kNetMsgColorDecide:
      return NetMsgSideValue{1, 17};
    case kNetMsgStyleDecide:
      return NetMsgSideValue{0, 2};
    case kNetMsgRoomMessage:
      // 12 stays clear of 13, which the range test shows the decoder refuses with kBadPreset.
      return NetMsgByteValue{12, 0};
    case kNetMsgSideEntry:
      return NetMsgByteValue{1, 0};
    case kNetMsgDisconnectCount:
      // 5 is the clamp limit. A higher count would decode as 5 and the rebuilt bytes would no
      // longer match.
      return NetMsgByteValue{5, 0};
    case kNetMsgSetupAck:
    case kNetMsgSetupStep:
      // Step 3 lies between 2 and 4, the steps the range test accepts; 0, 1 and 5 are refused.
      return NetMsgWordValue{3};
    case kNetMsgStageCursor:
    case kNetMsgStageDecide:
      return NetMsgWordValue{0x0105};
    case kNetMsgSelectCursor:
      return NetMsgSelectCursor{1, 9, 0, 0};
    case kNetMsgSelectName: {
      NetMsgSelectName m;
      m.side = 1;
      for (int i = 0; i < 16; ++i) m.name16[i] = static_cast<uint8_t>('a' + i);
      for (int i = 0; i < 8; ++i) m.name8[i] = static_cast<uint8_t>(0xF0 + i);
      return m;
    }
    case kNetMsgSelectDecide:
      return NetMsgSelectDecide{1, 14, 0, 0, 0, 0};
    case kNetMsgSelectState:
    case kNetMsgColorState:
    case kNetMsgStyleState:
      return NetMsgSelectState{{SampleSelect(3), SampleSelect(103)}, 1, {}};
    case kNetMsgStageCursorEx:
    case kNetMsgStageDecideEx:
      return NetMsgStageEx{9, 0x0102};
    case kNetMsgStageSettingsEx:
    case kNetMsgStageSettings:
      return NetMsgStageSettings{SampleSettings(), 0x01020304};
    case kNetMsgStyleCursor:
      return NetMsgStyleCursor{1, 2, 1, 0};
    case kNetMsgInputTag:
      return NetMsgInputTag{0x0102, {1, 2, 3, 4, 5, 6}, 0xDEADBEEF};
    case kNetMsgInputFrames: {
      // A counted layout: 12 bytes plus 8 per record, so n = 3 gives 36 bytes, and n must match
      // the header size.
      NetMsgInputFrames m;
      m.count = 300;
      m.sessionTag = 4;
      m.player = 1;
      m.n = 3;
      for (uint32_t i = 0; i < 3; ++i) m.records[i] = {0x8000u + i, 0x100u + i};
      return m;
    }
    case kNetMsgInputFramesPair: {
      NetMsgInputFramesPair m;
      m.count = 90;
      m.sessionTag = 4;
      // Kind 2 is accepted; the range test shows kind 3 is refused as kBadKind.
      m.kind = 2;
      m.n = 2;
      for (uint32_t i = 0; i < 2; ++i) {
        m.records[i][0] = {i, 0x10u + i};
        m.records[i][1] = {0x20u + i, 0x30u + i};
      }
      return m;
    }
    case kNetMsgKick:  // the form with its reason record
      return NetMsgKick{kNetKickDropped, {}};
    case kNetMsgInputRequest:
      return NetMsgInputRequest{0x01020304, 1, 7, 0};
    case kNetMsgSpectatorInputRequest:
      return NetMsgSpectatorInputRequest{0x0A0B0C0D, 7, {}};
    case kNetMsgSpectatorBattlerInfo: {
      NetMsgSpectatorBattlerInfo m;
      std::strcpy(m.name, "battler");
      m.nameExtra[0] = 0x42;
      // Index 5 is the highest the decoder accepts here; 6 is refused as kBadIndex.
      m.memberIndex = 5;
      return m;
    }
    case kNetMsgSpectatorBattlerAck: {
      NetMsgSpectatorBattlerAck m;
      std::strcpy(m.name, "battler");
      m.nameExtra[7] = 0x43;
      return m;
    }
    default:
      // Any type not listed above gets the empty body.
      return NetMsgEmpty{};
  }
}

// The size field is left at 0; SampleBytes takes the length from what the builder returns instead.
inline NetMessage SampleMessage(uint16_t type) { return NetMessage{type, 0, SampleBody(type)}; }

inline std::vector<uint8_t> SampleBytes(uint16_t type) {
  // Builds into a buffer of the largest message size, then trims it to the returned length. A
  // refused build returns 0 and leaves an empty vector, which the round-trip test asserts against.
  std::vector<uint8_t> out(kNetMsgMaxBytes);
  out.resize(BuildNetMessage(SampleMessage(type), out));
  return out;
}

// The types that have a layout in this layer.
inline std::vector<uint16_t> LayerTypes() {
  std::vector<uint16_t> types;
  // Keeps each type in 1..kNetMsgLastType whose layout index is non-negative; the round-trip test
  // expects 47 of them.
  for (uint16_t t = 1; t <= kNetMsgLastType; ++t)
    if (NetMsgLayoutIndex(t) >= 0) types.push_back(t);
  return types;
}

// A message of any type and size: the header, then `size - 4` bytes of `fill`.
inline std::vector<uint8_t> RawMessage(uint16_t type, size_t size, uint8_t fill = 0) {
  // The header is four bytes, each 16-bit field written low byte first. A size under 4 still gets
  // the full four-byte header, so the header then claims a length shorter than the vector, as the
  // size-table test needs. A size above 65535 keeps only its low 16 bits in the header.
  std::vector<uint8_t> m(std::max<size_t>(size, 4), fill);
  m[0] = static_cast<uint8_t>(size);
  m[1] = static_cast<uint8_t>(size >> 8);
  m[2] = static_cast<uint8_t>(type);
  m[3] = static_cast<uint8_t>(type >> 8);
  return m;
}

// A room of five: 0 the host (seatless), 1 the side-0 battler, 2 the side-1 battler, 3 and 4
// seatless members.
struct SampleRoom {
  NetSession session;
  // All five peers get state 2 and distinct addresses on kNetChannel. With hostBattlerSide at 0 or
  // 1, the host takes that seat and peer 2 the other, so peer 1 becomes seatless.
  explicit SampleRoom(int local, int hostBattlerSide = -1) {
    for (int i = 0; i < 5; ++i) {
      session.peers[i].state = 2;
      session.peers[i].address = {0x0100000000000100ull + static_cast<uint64_t>(i), kNetChannel, 0};
    }
    session.host = &session.peers[0];
    if (local == 0) session.peers[0].address = {};  // the host's own record has no address
    if (hostBattlerSide >= 0) {
      session.battler[hostBattlerSide] = &session.peers[0];
      session.battler[1 - hostBattlerSide] = &session.peers[2];
    } else {
      session.battler[0] = &session.peers[1];
      session.battler[1] = &session.peers[2];
    }
    session.local = &session.peers[local];
  }
  // Builds the view from the session as it stands now, so changes made to session after
  // construction show up in it.
  NetSessionView View() const { return ViewOfSession(session); }
};

}  // namespace net_samples
