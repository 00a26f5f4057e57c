// The direct-netplay settings record and its file .\System\NetConnect.dat: the record with its
// connection history, the reader and the 23-line writer, the setters with their ranges, the three
// dotted-address text functions, and load and save over a path and a record, plus the
// process-wide record the start-up dialog and the connection sequence read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

constexpr int32_t kDefaultNetPort = 46318;
constexpr int32_t kMinNetPort = 1024;
constexpr int32_t kMaxNetPort = 49151;
constexpr int kConnectHistorySize = 10;
constexpr size_t kNetUserNameBytes = 16;
constexpr size_t kNetCommentBytes = 32;
constexpr char kZeroPaddedAddress[] = "000.000.000.000";
constexpr char kNetConnectPath[] = ".\\System\\NetConnect.dat";

struct ConnectHistoryEntry {
  uint32_t date = 0;  // YYYYMMDD as a decimal number, 0xFFFFFFFF when read invalid
  uint32_t time = 0;  // HHMMSS likewise
  char address[16] = "000.000.000.000";
  int32_t tcpPort = kDefaultNetPort;
  int32_t udpPort = kDefaultNetPort;
};

struct ConnectHistory {
  ConnectHistoryEntry entries[kConnectHistorySize];

  void Reset();
  void SetEntry(int index, const ConnectHistoryEntry& entry);
  // Reads ten history lines from `pos` (just after the "History" line). 1 with `pos` after the
  // tenth line; 0 when a line is missing or malformed (the entries read before it stay).
  int Parse(std::string_view text, size_t& pos);
};

struct NetConnectSettings {
  int32_t loaded = 0;
  int32_t UseServerTCPPort = kDefaultNetPort;
  int32_t UseServerUDPPort = kDefaultNetPort;
  int32_t UseClientTCPPort = kDefaultNetPort;
  int32_t UseClientUDPPort = kDefaultNetPort;
  int32_t UseMatchingVSTCPPort = kDefaultNetPort;
  int32_t UseMatchingVSUDPPort = kDefaultNetPort;
  char ConnectIP[16] = "000.000.000.000";
  int32_t KeyDelay = 1;
  int32_t SendKeySize = 1;
  ConnectHistory history;
  char UserName[kNetUserNameBytes + 1] = {};
  char Comment[kNetCommentBytes + 1] = {};
  // The text of a file whose reading stopped early; the next save keeps it as "<file>.bad" first.
  std::string stoppedEarlyText;
};

void ResetConnectHistory(NetConnectSettings& s);
void ResetNetConnectSettings(NetConnectSettings& s);

// The name setters keep at most 16 (comment: 32) bytes, one fewer when the cut would split a
// double-byte character. They drop '"', control bytes and a trailing lead byte without its
// trail byte: a quote in a name would end the written value early and let its tail be read as
// keys.
void SetNetUserName(NetConnectSettings& s, std::string_view text);
void SetNetComment(NetConnectSettings& s, std::string_view text);
// Stores the padded form of a valid dotted address, else "000.000.000.000".
void SetConnectIP(NetConnectSettings& s, std::string_view text);
// 0..18, else 1.
void SetKeyDelay(NetConnectSettings& s, int32_t n);
// 1..18, else 1.
void SetSendKeySize(NetConnectSettings& s, int32_t n);

// 1 when `text` is exactly four groups of one to three decimal digits joined by single dots, each
// at most 255; the groups go into `groups` as digit strings. 0 otherwise.
int ParseDottedAddress(std::string_view text, char (*groups)[4] = nullptr);
// "%d.%d.%d.%d" of an accepted address into out (1); 0 with out untouched.
int FormatDottedAddress(std::string_view text, char (&out)[16]);
// "%03d.%03d.%03d.%03d" of an accepted address into out (1); 0 with out untouched.
int FormatPaddedDottedAddress(std::string_view text, char (&out)[16]);

// Applies the file's keys in `text` to `s` (which holds the defaults or earlier values), then
// the KeyDelay/SendKeySize rule. 1 when the text was read to its end, 0 when the reading stopped
// early (the values read before the stop stay).
int ParseNetConnectText(NetConnectSettings& s, std::string_view text);
// The file's 23 lines, each ending in CR LF.
std::string FormatNetConnectText(const NetConnectSettings& s);

// Loaded flag 1, defaults, then the file at `path` (a game path). 0 when it cannot be opened: a
// missing file leaves the defaults to be saved; a file that exists but cannot be read also
// clears the loaded flag, so that it is never overwritten. 1 once read, early stop or not.
int LoadNetConnectFile(NetConnectSettings& s, std::string_view path);
// Nothing (1) while the loaded flag is 0. Else keeps a file whose reading stopped early as
// "<path>.bad" (once), then writes the settings through a temporary file and a rename: 1, or 0
// when the file could not be written.
int SaveNetConnectFile(NetConnectSettings& s, std::string_view path);

// The process-wide record of .\System\NetConnect.dat.
NetConnectSettings& GetNetConnectSettings();

}  // namespace net
