// The scenes' views of the net-battle control layer of the current online context: the input
// exchange as the joystick's net input link, and the select records, stage, step and select
// messages as the character select's view. The online wiring installs both; without a context
// (or a session) they answer as the offline defaults do.
#pragma once

#include <cstdint>
#include <vector>

#include "app/input/net_input_link.h"
#include "scene/online_match.h"

class ContextNetInputLink : public NetInputLink {
 public:
  void CheckRemoteInput() override;
  bool IsStalled() const override;
  bool IsHeld() const override;
  int GetBattleRole() const override;
  int SendLocalInput(int side, uint32_t buttons, uint32_t extra) override;
  NetPadInput GetFrameInput(int player) override;
  void SendInputUpdates(int force) override;
  void AdvanceFrame() override;
};

// The select's messages travel on the room's wire as follows (the select's "type" and colour
// take the record bytes the wire names colour and style; the colour's random-entry flag takes the
// phase byte):
//
//   select message              wire message                 record bytes (per side)
//   20 cursor {side, cell}      SelectCursor  (20)           character = cell
//   22 character {side, cell}   SelectDecide  (22)           character = cell, character decided
//   30 type {side, type}        ColorCursor   (30)           colour = type
//   31 type decided             ColorDecide   (31)           colour = type, colour decided
//   33 colour {side, rnd, col}  StyleCursor   (33)           style = colour, phase = random flag
//   34 colour decided           StyleDecide   (34)           style = colour, style decided
//   36 stage cursor {stage}     StageCursor   (36)           battle settings' stage
//   37 stage decided {stage}    StageDecide   (37)           stage, stage decided
class NetCtrlSelectView : public NetSelectView {
 public:
  const NetSelectViewRecord& SelectRecord(int side) override;
  int32_t StageWord() override;
  uint8_t SettingsFixed() override;
  int SyncStageStep(int step) override;
  void Send(int type, std::vector<int32_t> payload) override;
  void ResetMatchSides() override;
  void SetMatchSideCharacter(int side, int32_t character) override;
  void FillRankRecordsFromRoom() override;

 private:
  NetSelectViewRecord records_[2];
};

// The record of a side as the select reads it, from the wire record (`cellCharacter` turns a
// roster cell into its character, -1 for none).
NetSelectViewRecord SelectViewRecordOf(const struct NetSelectRecord& record, int (*cellCharacter)(int cell));

// Installs both views and the online match rules (the online wiring calls it).
void InstallNetMatchViews();
