// vantorel-lobbyd: options, start, the READY line, and a clean stop on SIGTERM or SIGINT.
#include "lobbyd/lobbyd_main.h"

#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobby/host_port.h"
#include "lobbyd/address_policy.h"
#include "lobbyd/admin_commands.h"
#include "lobbyd/lobbyd_config.h"

namespace vt::lobbyd {

namespace {
// Printed alone after an argument error, and followed by kHelp for --help.
constexpr const char* kUsage =
    "usage: vantorel-lobbyd [--listen host:port] [--db file] [--config lobbyd.ini] [--admin socket]\n"
    "                       [--test-mode] [--id-seed n] [--ready-fd fd]\n"
    "                       [--registration open|closed|token]\n"
    "                       [--cert file --key file] [--plain-tcp]\n"
    "       vantorel-lobbyd admin [--admin socket] <command>\n"
    "       vantorel-lobbyd --help\n";

// The help text: every option with its default, and the admin commands.
constexpr const char* kHelp =
    "\n"
    "The lobby service of Vantorel's online play. Players start the game with\n"
    "--online-service host:port (or set service = host:port in their online profile).\n"
    "It runs until SIGTERM, SIGINT or the admin command shutdown.\n"
    "\n"
    "Options:\n"
    "  --listen host:port         address of the TCP control port and the UDP relay\n"
    "                             (default 127.0.0.1:47800; port 0 picks a free port).\n"
    "                             Any IPv4 address (0.0.0.0 for all): the control connection\n"
    "                             is TLS 1.3 and players pin the certificate\n"
    "  --cert file --key file     the TLS certificate and its key (PEM; the key mode 0600)\n"
    "                             (default: made at the first start beside the database,\n"
    "                             <db>.cert.pem and <db>.key.pem; the pin is logged)\n"
    "  --plain-tcp                no TLS, with --test-mode on a loopback address only\n"
    "                             (tests of clients without TLS; default off)\n"
    "  --db file                  SQLite database of users, boards, statistics and files\n"
    "                             (default lobby.db; :memory: keeps nothing)\n"
    "  --config lobbyd.ini        boards, statistics and limits (default: the game's own)\n"
    "  --admin socket             open the admin socket (UNIX, mode 0600) at this path\n"
    "                             (default: no admin socket)\n"
    "  --registration open|closed|token\n"
    "                             whether unknown players are registered at their first\n"
    "                             login: open, closed (known players only), or token\n"
    "                             (only with a token from admin token issue; the\n"
    "                             player puts it in the profile as\n"
    "                             registration_token = <token>) (default open)\n"
    "  --test-mode                accept the test commands below (default off)\n"
    "  --id-seed n                ids from a fixed seed, for reproducible runs\n"
    "                             (default: random ids)\n"
    "  --ready-fd fd              write \"READY tcp=<port> udp=<port>\" to this file\n"
    "                             descriptor once listening (default: none)\n"
    "  -h, --help                 show this text\n"
    "\n"
    "Admin commands (vantorel-lobbyd admin [--admin socket] <command>; the socket\n"
    "defaults to lobbyd-admin.sock; the answer is printed):\n"
    "  user list                  user show <user>\n"
    "  friend add <user> <other>  kick <user>\n"
    "  board dump <board name>    file stat <user> <file name>\n"
    "  backup <path>              shutdown\n"
    "  stats                      the service's counters (refusals, pauses, drops)\n"
    "  token issue [--uses n] [--expires <n>s|m|h|d]\n"
    "                             a registration token, shown once (default: one use,\n"
    "                             no expiry; expiry on the service's clock)\n"
    "  token list                 the tokens: number, uses, expiry, state\n"
    "  token revoke <number>      the token stops registering at once\n"
    "With --test-mode also:\n"
    "  time set <UTC seconds>     time offset <seconds>\n"
    "  link set <from|*> <to|*> [latency=ms] [jitter=ms] [loss=p] [duplicate=p]\n"
    "           [partition=on|off]\n"
    "  link clear <from|*> <to|*>\n"
    "  fail <operation> next <n> [fail|no_connection|timeout|limit_exceeded|drop]\n"
    "  cloud <user> on|off        quota <user> <bytes>\n"
    "  invite <user> <other> <lobby>\n"
    "\n"
    "Example: vantorel-lobbyd --db lobby.db --admin lobbyd-admin.sock\n"
    "then:    vantorel --online-service 127.0.0.1:47800\n";

// Accepts only decimal text that fits in uint64_t. strtoull sets errno on overflow, end must reach
// the terminator, and a leading "-" is refused because strtoull would otherwise negate it into a
// huge value. More than 20 characters cannot be a valid value.
bool ParseU64(const std::string& text, uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-') return false;
  out = v;
  return true;
}
}  // namespace

// Walks the arguments once, and a later occurrence of an option overwrites an earlier one. The
// rules that tie options together are checked after the loop, so the order of options on the
// command line does not matter. The database defaults to "lobby.db"; everything else keeps
// LobbydArgs' own defaults.
std::optional<LobbydArgs> ParseLobbydArgs(const std::vector<std::string>& args, std::string* error) {
  LobbydArgs out;
  out.service.db = "lobby.db";
  auto bad = [&](const std::string& why) -> std::optional<LobbydArgs> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Returns false when the option is the last argument; otherwise it consumes the next argument
    // by advancing i.
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--test-mode") {
      out.service.testMode = true;
    } else if (a == "--plain-tcp") {
      out.service.plainTcp = true;
    } else if (a == "--listen" || a == "--db" || a == "--config" || a == "--admin" || a == "--id-seed" ||
               a == "--ready-fd" || a == "--registration" || a == "--cert" || a == "--key") {
      // An empty value is refused too, so "--db ''" fails rather than naming no file.
      if (!value(v) || v.empty()) return bad(a + " needs a value");
      uint64_t n = 0;
      if (a == "--listen") {
        out.service.listen = v;
      } else if (a == "--db") {
        out.service.db = v;
      } else if (a == "--cert") {
        out.service.certFile = v;
      } else if (a == "--key") {
        out.service.keyFile = v;
      } else if (a == "--config") {
        out.config = v;
      } else if (a == "--admin") {
        out.admin = v;
      } else if (a == "--id-seed") {
        if (!ParseU64(v, n)) return bad("--id-seed needs a decimal number");
        out.service.idSeed = n;
      } else if (a == "--ready-fd") {
        // Descriptors above 1 << 20 are refused, which also keeps the cast to int in range.
        if (!ParseU64(v, n) || n > 1 << 20) return bad("--ready-fd needs a file descriptor number");
        out.readyFd = static_cast<int>(n);
      } else if (v == "open") {
        out.service.registration = ServiceOptions::Registration::Open;
      } else if (v == "closed") {
        out.service.registration = ServiceOptions::Registration::Closed;
      } else if (v == "token") {
        out.service.registration = ServiceOptions::Registration::Token;
      } else {
        return bad("--registration is open, closed or token");
      }
    } else {
      return bad("unknown option " + a);
    }
  }
  if (out.service.plainTcp && !out.service.testMode) return bad("--plain-tcp needs --test-mode");
  // --cert and --key must both be given or both be absent.
  if (out.service.certFile.empty() != out.service.keyFile.empty()) return bad("--cert and --key go together");
  return out;
}

std::string ReadyLine(uint16_t tcpPort, uint16_t udpPort) {
  return "READY tcp=" + std::to_string(tcpPort) + " udp=" + std::to_string(udpPort) + "\n";
}

// Joins the non-option words with single spaces into one command line and sends it, with a
// newline, over the UNIX socket. Shutting down the write side tells the service the command is
// complete. The answer is then copied to stdout. The exit status is 2 for a usage error, 1 for a
// connection failure, no answer or an "error:" answer, and 0 otherwise.
int AdminClientMain(const std::vector<std::string>& args) {
  // vantorel-lobbyd admin [--admin socket] <command words...>
  std::string path = "lobbyd-admin.sock";
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    // When "--admin" is the last word there is no path after it, so it becomes part of the
    // command.
    if (args[i] == "--admin" && i + 1 < args.size()) {
      path = args[++i];
    } else {
      line += (line.empty() ? "" : " ") + args[i];
    }
  }
  if (line.empty()) {
    std::fprintf(stderr, "usage: vantorel-lobbyd admin [--admin socket] <command>\n");
    return 2;
  }
  sockaddr_un addr{};
  // sun_path must hold both the path and its terminating NUL, hence the >= comparison.
  if (path.size() >= sizeof(addr.sun_path)) {
    std::fprintf(stderr, "vantorel-lobbyd: %s: path too long\n", path.c_str());
    return 2;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    std::fprintf(stderr, "vantorel-lobbyd: %s: %s\n", path.c_str(), std::strerror(errno));
    ::close(fd);
    return 1;
  }
  line += "\n";
  ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  // The answer is printed as it comes; one that begins "error:" makes the exit status 1, so
  // scripts see a refused command.
  std::string head;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) {
    std::fwrite(buffer, 1, static_cast<size_t>(n), stdout);
    // Only the first six bytes are kept, enough to compare with "error:", even when they arrive
    // over several recv calls.
    if (head.size() < 6) head.append(buffer, std::min<size_t>(static_cast<size_t>(n), 6 - head.size()));
  }
  ::close(fd);
  // A connection closed with no bytes counts as a failure, not as an empty success.
  if (head.empty()) {
    std::fprintf(stderr, "vantorel-lobbyd: %s: no answer\n", path.c_str());
    return 1;
  }
  // rfind at position 0 tests only for a prefix, so "error:" appearing later in the answer does
  // not count.
  return head.rfind("error:", 0) == 0 ? 1 : 0;
}

// The steps run in order: help, the admin subcommand, options, the listen address, the
// configuration, signal and file-limit setup, start, and the wait for a stop. Each early failure
// returns 2, and a failed start returns 1.
int LobbydMain(int argc, char** argv) {
  // --help or -h anywhere wins, even after "admin" or an unknown option.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("%s%s", kUsage, kHelp);
      return 0;
    }
  }
  // "admin" counts as the subcommand only as the first argument. Everything after it goes to the
  // admin client unparsed.
  if (argc >= 2 && std::string_view(argv[1]) == "admin")
    return AdminClientMain(std::vector<std::string>(argv + 2, argv + argc));
  std::string error;
  std::optional<LobbydArgs> args = ParseLobbydArgs(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!args) {
    std::fprintf(stderr, "vantorel-lobbyd: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  // TLS serves any address; the plain test mode only loopback.
  const ListenDecision listen = CheckListenAddress(args->service.listen, args->service.plainTcp);
  if (!listen.address) {
    std::fprintf(stderr, "vantorel-lobbyd: %s\n", listen.message.c_str());
    return 2;
  }
  lobby::HostPort bind = *listen.address;
  if (strcasecmp(bind.host.c_str(), "localhost") == 0) bind.host = "127.0.0.1";
  args->service.listen = lobby::FormatHostPort(bind);
  // Without --config the game's own settings are served. A file the service cannot serve is
  // refused at start rather than half applied.
  if (!args->config.empty()) {
    LobbydConfig config;
    // Loading and servability are separate steps: a file can parse yet name a board or an app id
    // the game does not serve.
    if (!LoadLobbydConfig(args->config, config, &error)) return 2;  // the loader printed why
    std::string problem;
    if (!ServableLobbydConfig(config, problem)) {
      std::fprintf(stderr, "vantorel-lobbyd: %s: %s\n", args->config.c_str(), problem.c_str());
      return 2;
    }
    args->service.config = std::move(config);
  }
  args->service.adminHandler = RunAdminLine;
  // The signals are taken by sigtimedwait below: blocked here, before any thread starts, so the
  // loop thread never receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, writing to a closed connection returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // Connections are capped below the open-file limit; the hard limit is the operator's to set.
  rlimit files{};
  // The soft limit is raised to the hard limit. If setrlimit fails, the service starts with the
  // limit it already had.
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  // When --admin was not given this is empty, which the help text describes as no admin socket.
  args->service.adminPath = args->admin;
  Service service(args->service);
  if (!service.start(&error)) {
    std::fprintf(stderr, "vantorel-lobbyd: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "vantorel-lobbyd: listening on port %u (tcp and udp)\n", service.tcpPort());
  if (service.pin().empty()) {
    std::fprintf(stderr, "vantorel-lobbyd: plain TCP, no encryption (test mode)\n");
  } else {
    std::fprintf(stderr, "vantorel-lobbyd: TLS 1.3, certificate pin %s\n", service.pin().c_str());
  }
  // The READY line is written only after a successful start, so a listen port of 0 is reported as
  // the port actually chosen. Closing the descriptor lets a reader waiting on it see end of file.
  if (args->readyFd >= 0) {
    const std::string line = ReadyLine(service.tcpPort(), service.udpPort());
    [[maybe_unused]] ssize_t n = ::write(args->readyFd, line.data(), line.size());
    ::close(args->readyFd);
  }
  // Each wait lasts at most 200 ms, so the loop also notices a stop from the admin shutdown
  // command through stopped().
  timespec wait{0, 200 * 1000000L};
  while (!service.stopped()) {
    const int sig = sigtimedwait(&stopSignals, nullptr, &wait);
    if (sig == SIGTERM || sig == SIGINT) break;
  }
  // Reached both on a signal and when the service stopped by itself; either way stop() runs before
  // the exit.
  service.stop();
  std::fprintf(stderr, "vantorel-lobbyd: stopped\n");
  return 0;
}

}  // namespace vt::lobbyd
