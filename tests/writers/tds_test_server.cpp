#include "writers/tds_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "support/byte_reader.h"
#include "support/text.h"

namespace vx::testing {

namespace {

constexpr std::uint8_t kPacketBatch = 0x01;
constexpr std::uint8_t kPacketRpc = 0x03;
constexpr std::uint8_t kPacketReply = 0x04;
constexpr std::uint8_t kPacketAttention = 0x06;
constexpr std::uint8_t kPacketLogin7 = 0x10;
constexpr std::uint8_t kPacketPrelogin = 0x12;

constexpr std::uint16_t kDoneFinal = 0x0000;
constexpr std::uint16_t kDoneError = 0x0002;
constexpr std::uint16_t kDoneAttention = 0x0020;

// A message larger than this is treated as a broken client.
constexpr std::size_t kMaxMessage = 256u * 1024u * 1024u;

struct ProtocolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string Utf16Text(ByteSpan bytes) { return Utf16ToUtf8(bytes); }

// Reads fields of a received message front to back; running past the end
// is a protocol error.
class Cursor {
 public:
  explicit Cursor(ByteSpan bytes) : bytes_(bytes) {}
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  std::uint8_t Peek() const {
    if (AtEnd()) throw ProtocolError("truncated message");
    return bytes_[pos_];
  }
  std::size_t Pos() const { return pos_; }
  void Skip(std::size_t n) { Take(n); }
  ByteSpan Take(std::size_t n) {
    if (bytes_.size() - pos_ < n) throw ProtocolError("truncated message");
    ByteSpan out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  template <typename T>
  T Read() {
    auto v = ReadLE<T>(bytes_, pos_);
    if (!v) throw ProtocolError("truncated message");
    pos_ += sizeof(T);
    return *v;
  }

 private:
  ByteSpan bytes_;
  std::size_t pos_ = 0;
};

// Builds the token stream of one reply.
class Reply {
 public:
  explicit Reply(bool long_counts) : long_counts_(long_counts) {}
  const std::vector<std::uint8_t>& Bytes() const { return out_; }

  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v) { Le(v); }
  void U32(std::uint32_t v) { Le(v); }
  void BVarChar(std::string_view utf8) {
    std::string w = Utf8ToUtf16Bytes(utf8);
    U8(static_cast<std::uint8_t>(w.size() / 2));
    out_.insert(out_.end(), w.begin(), w.end());
  }
  void UsVarChar(std::string_view utf8) {
    std::string w = Utf8ToUtf16Bytes(utf8);
    U16(static_cast<std::uint16_t>(w.size() / 2));
    out_.insert(out_.end(), w.begin(), w.end());
  }

  void EnvChange(std::uint8_t type, std::string_view new_value, std::string_view old_value) {
    U8(0xE3);
    std::size_t at = BeginLength();
    U8(type);
    BVarChar(new_value);
    BVarChar(old_value);
    EndLength(at);
  }
  void CollationChange() {
    // Latin1_General_CI_AS: LCID 0x0409, case and accent insensitive, sort id 52.
    static constexpr std::uint8_t kCollation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34};
    U8(0xE3);
    std::size_t at = BeginLength();
    U8(7);
    U8(5);
    out_.insert(out_.end(), kCollation, kCollation + 5);
    U8(0);
    EndLength(at);
  }
  void LoginAck(std::uint32_t tds_version) {
    U8(0xAD);
    std::size_t at = BeginLength();
    U8(1);  // T-SQL interface
    for (int shift = 24; shift >= 0; shift -= 8) U8(static_cast<std::uint8_t>(tds_version >> shift));
    BVarChar("TDS test double");
    U8(16), U8(0), U8(0x07), U8(0xD0);
    EndLength(at);
  }
  void Error(std::int32_t number, std::uint8_t severity, std::string_view message) {
    U8(0xAA);
    std::size_t at = BeginLength();
    U32(static_cast<std::uint32_t>(number));
    U8(1);  // state
    U8(severity);
    UsVarChar(message);
    BVarChar("tds-test");
    BVarChar("");
    if (long_counts_) U32(1); else U16(1);
    EndLength(at);
  }
  void Done(std::uint8_t token, std::uint16_t status) {
    U8(token);
    U16(status);
    U16(0);  // current command
    if (long_counts_) Le(std::uint64_t{0}); else U32(0);
  }
  void ReturnStatus(std::int32_t value) {
    U8(0x79);
    U32(static_cast<std::uint32_t>(value));
  }

 private:
  template <typename T>
  void Le(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::size_t BeginLength() {
    std::size_t at = out_.size();
    U16(0);
    return at;
  }
  void EndLength(std::size_t at) {
    std::size_t len = out_.size() - at - 2;
    out_[at] = static_cast<std::uint8_t>(len);
    out_[at + 1] = static_cast<std::uint8_t>(len >> 8);
  }

  bool long_counts_;
  std::vector<std::uint8_t> out_;
};

bool ReadExact(int fd, std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::recv(fd, out, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

const char* ProcName(std::uint16_t id) {
  static constexpr const char* kNames[] = {
      "",           "sp_cursor",      "sp_cursoropen",  "sp_cursorprepare", "sp_cursorexecute",
      "sp_cursorprepexec", "sp_cursorunprepare", "sp_cursorfetch", "sp_cursoroption", "sp_cursorclose",
      "sp_executesql", "sp_prepare",  "sp_execute",     "sp_prepexec",      "sp_prepexecrpc",
      "sp_unprepare"};
  return id < std::size(kNames) ? kNames[id] : "";
}

}  // namespace

std::string TdsTestServer::RpcParam::Text() const { return Utf16ToUtf8(ByteSpan(value)); }

struct TdsTestServer::Client {
  int fd = -1;
  std::mutex mutex;
  bool shut = false;
  void Shutdown() {
    std::lock_guard lock(mutex);
    if (!shut && fd >= 0) ::shutdown(fd, SHUT_RDWR);
    shut = true;
  }
};

// One client connection: reads messages and answers them in order.
class TdsSession {
 public:
  TdsSession(TdsTestServer& server, int fd) : server_(server), fd_(fd) {}

  void Run() {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> message;
    while (ReadMessage(type, message)) {
      ByteSpan bytes(message);
      bool keep = true;
      switch (type) {
        case kPacketPrelogin: keep = SendPrelogin(); break;
        case kPacketLogin7: keep = HandleLogin(bytes); break;
        case kPacketBatch: keep = HandleBatch(bytes); break;
        case kPacketRpc: keep = HandleRpc(bytes); break;
        case kPacketAttention: {
          Reply r(long_counts_);
          r.Done(0xFD, kDoneAttention);
          keep = Send(r);
          break;
        }
        default: keep = false;  // anything else is beyond this double
      }
      if (!keep) return;
    }
  }

 private:
  bool ReadMessage(std::uint8_t& type, std::vector<std::uint8_t>& message) {
    message.clear();
    for (;;) {
      std::uint8_t header[8];
      if (!ReadExact(fd_, header, sizeof header)) return false;
      std::size_t length = (std::size_t{header[2]} << 8) | header[3];
      if (length < 8) return false;
      type = header[0];
      std::size_t at = message.size();
      if (at + length > kMaxMessage) return false;
      message.resize(at + length - 8);
      if (!ReadExact(fd_, message.data() + at, length - 8)) return false;
      if (header[1] & 0x01) return true;
    }
  }

  bool SendMessage(const std::vector<std::uint8_t>& payload) {
    const std::size_t room = packet_size_ - 8;
    std::size_t done = 0;
    std::uint8_t packet_id = 1;
    do {
      std::size_t n = std::min(room, payload.size() - done);
      bool last = done + n == payload.size();
      std::vector<std::uint8_t> packet(8 + n);
      packet[0] = kPacketReply;
      packet[1] = last ? 0x01 : 0x00;
      packet[2] = static_cast<std::uint8_t>((n + 8) >> 8);
      packet[3] = static_cast<std::uint8_t>(n + 8);
      packet[6] = packet_id++;
      std::memcpy(packet.data() + 8, payload.data() + done, n);
      if (!WriteAll(fd_, packet.data(), packet.size())) return false;
      done += n;
    } while (done < payload.size());
    return true;
  }
  bool Send(const Reply& r) { return SendMessage(r.Bytes()); }

  bool SendPrelogin() {
    // VERSION, ENCRYPTION (not supported), INSTOPT, THREADID, MARS, terminator.
    std::vector<std::uint8_t> out;
    const std::uint8_t options[][2] = {{0x00, 6}, {0x01, 1}, {0x02, 1}, {0x03, 0}, {0x04, 1}};
    std::uint16_t offset = static_cast<std::uint16_t>(std::size(options) * 5 + 1);
    for (auto& o : options) {
      out.push_back(o[0]);
      out.push_back(static_cast<std::uint8_t>(offset >> 8));
      out.push_back(static_cast<std::uint8_t>(offset));
      out.push_back(0);
      out.push_back(o[1]);
      offset = static_cast<std::uint16_t>(offset + o[1]);
    }
    out.push_back(0xFF);
    const std::uint8_t data[] = {16, 0, 0x07, 0xD0, 0, 0, /*encryption*/ 0x02, /*instopt*/ 0x00, /*mars*/ 0x00};
    out.insert(out.end(), std::begin(data), std::end(data));
    return SendMessage(out);
  }

  static ByteSpan LoginField(ByteSpan login, std::size_t field) {
    std::size_t offset = U16(login, field);
    std::size_t chars = U16(login, field + 2);
    ByteSpan bytes = Slice(login, offset, chars * 2);
    if (bytes.size() != chars * 2) throw ProtocolError("login field out of range");
    return bytes;
  }

  bool HandleLogin(ByteSpan login) {
    if (login.size() < 94) throw ProtocolError("short LOGIN7");
    TdsTestServer::Login rec;
    tds_version_ = U32(login, 4);
    rec.tds_version = tds_version_;
    long_counts_ = (tds_version_ >> 24) >= 0x72;
    rec.user = Utf16Text(LoginField(login, 40));
    ByteSpan hidden = LoginField(login, 44);
    std::vector<std::uint8_t> password(hidden.begin(), hidden.end());
    for (auto& b : password) {
      b ^= 0xA5;
      b = static_cast<std::uint8_t>((b << 4) | (b >> 4));
    }
    rec.password = Utf16Text(ByteSpan(password));
    rec.app_name = Utf16Text(LoginField(login, 48));
    rec.database = Utf16Text(LoginField(login, 68));
    std::uint32_t wanted_packet = U32(login, 8);

    bool reject;
    {
      std::lock_guard lock(server_.mutex_);
      server_.logins_.push_back(rec);
      reject = server_.reject_logins_;
    }
    Reply r(long_counts_);
    if (reject) {
      r.Error(18456, 14, "Login failed for user '" + rec.user + "'.");
      r.Done(0xFD, kDoneError);
      Send(r);
      return false;
    }
    std::size_t negotiated = wanted_packet >= 512 && wanted_packet <= 32767 ? wanted_packet : 4096;
    r.EnvChange(1, rec.database.empty() ? "master" : rec.database, "master");
    r.CollationChange();
    r.EnvChange(2, "us_english", "");
    r.LoginAck(tds_version_);
    r.EnvChange(4, std::to_string(negotiated), "4096");
    r.Done(0xFD, kDoneFinal);
    bool sent = Send(r);
    packet_size_ = negotiated;
    return sent;
  }

  void SkipAllHeaders(Cursor& in) {
    if (!long_counts_) return;
    std::uint32_t total = in.Read<std::uint32_t>();
    if (total < 4) throw ProtocolError("bad ALL_HEADERS");
    in.Skip(total - 4);
  }

  bool HandleBatch(ByteSpan message) {
    Cursor in(message);
    SkipAllHeaders(in);
    std::string text = Utf16Text(in.Take(message.size() - in.Pos()));
    {
      std::lock_guard lock(server_.mutex_);
      server_.batches_.push_back(text);
      server_.statements_.push_back(text);
    }
    std::vector<std::string> texts{text};
    return Answer(texts, false);
  }

  bool HandleRpc(ByteSpan message) {
    Cursor in(message);
    SkipAllHeaders(in);
    std::vector<TdsTestServer::Rpc> calls;
    std::vector<std::string> texts;
    while (!in.AtEnd()) {
      TdsTestServer::Rpc call;
      std::uint16_t name_len = in.Read<std::uint16_t>();
      if (name_len == 0xFFFF) {
        call.proc_id = in.Read<std::uint16_t>();
        call.proc_name = ProcName(call.proc_id);
      } else {
        call.proc_name = Utf16Text(in.Take(std::size_t{name_len} * 2));
      }
      in.Read<std::uint16_t>();  // option flags
      std::string text;
      while (!in.AtEnd()) {
        std::uint8_t next = in.Peek();
        if (next == 0x80 || next == 0xFF || next == 0xFE) {
          in.Skip(1);
          break;
        }
        call.params.push_back(ReadParam(in));
        const auto& p = call.params.back();
        if (!p.is_null && (p.type == 0xE7 || p.type == 0xEF || p.type == 0x63)) text += p.Text() + "\n";
      }
      calls.push_back(std::move(call));
      texts.push_back(std::move(text));
    }
    {
      std::lock_guard lock(server_.mutex_);
      for (auto& c : calls) {
        const bool text_first = !c.params.empty() && !c.params[0].is_null &&
                                (c.params[0].type == 0xE7 || c.params[0].type == 0xEF || c.params[0].type == 0x63);
        server_.statements_.push_back(text_first ? c.params[0].Text() : c.proc_name);
        server_.rpcs_.push_back(std::move(c));
      }
    }
    return Answer(texts, true);
  }

  static TdsTestServer::RpcParam ReadParam(Cursor& in) {
    TdsTestServer::RpcParam p;
    std::uint8_t name_chars = in.Read<std::uint8_t>();
    p.name = Utf16Text(in.Take(std::size_t{name_chars} * 2));
    in.Read<std::uint8_t>();  // status flags
    p.type = in.Read<std::uint8_t>();
    auto take_value = [&](std::size_t n) {
      ByteSpan v = in.Take(n);
      p.value.assign(v.begin(), v.end());
    };
    switch (p.type) {
      case 0x1F: p.is_null = true; break;
      case 0x30: case 0x32: take_value(1); break;
      case 0x34: take_value(2); break;
      case 0x38: case 0x3A: case 0x3B: case 0x7A: take_value(4); break;
      case 0x7F: case 0x3C: case 0x3D: case 0x3E: take_value(8); break;
      case 0x24: case 0x26: case 0x68: case 0x6D: case 0x6E: case 0x6F:
      case 0x25: case 0x27: case 0x2D: case 0x2F: {
        in.Read<std::uint8_t>();  // max length
        std::uint8_t n = in.Read<std::uint8_t>();
        p.is_null = n == 0 && p.type != 0x25 && p.type != 0x27 && p.type != 0x2D && p.type != 0x2F;
        take_value(n);
        break;
      }
      case 0x37: case 0x3F: case 0x6A: case 0x6C: {
        in.Skip(3);  // max length, precision, scale
        std::uint8_t n = in.Read<std::uint8_t>();
        p.is_null = n == 0;
        take_value(n);
        break;
      }
      case 0x28: case 0x29: case 0x2A: case 0x2B: {
        if (p.type != 0x28) in.Skip(1);  // scale
        std::uint8_t n = in.Read<std::uint8_t>();
        p.is_null = n == 0;
        take_value(n);
        break;
      }
      case 0xA5: case 0xAD: case 0xA7: case 0xAF: case 0xE7: case 0xEF: {
        std::uint16_t max_len = in.Read<std::uint16_t>();
        if (p.type == 0xA7 || p.type == 0xAF || p.type == 0xE7 || p.type == 0xEF) in.Skip(5);
        if (max_len == 0xFFFF) {
          ReadPlp(in, p);
        } else {
          std::uint16_t n = in.Read<std::uint16_t>();
          if (n == 0xFFFF) p.is_null = true; else take_value(n);
        }
        break;
      }
      case 0x22: case 0x23: case 0x63: {
        in.Read<std::uint32_t>();  // max length
        if (p.type != 0x22) in.Skip(5);
        std::uint32_t n = in.Read<std::uint32_t>();
        if (n == 0xFFFFFFFF) p.is_null = true; else take_value(n);
        break;
      }
      case 0xF1: {
        if (in.Read<std::uint8_t>() != 0) throw ProtocolError("typed xml parameter");
        ReadPlp(in, p);
        break;
      }
      default: throw ProtocolError("unsupported parameter type");
    }
    return p;
  }

  static void ReadPlp(Cursor& in, TdsTestServer::RpcParam& p) {
    std::uint64_t total = in.Read<std::uint64_t>();
    if (total == ~std::uint64_t{0}) {
      p.is_null = true;
      return;
    }
    for (;;) {
      std::uint32_t chunk = in.Read<std::uint32_t>();
      if (chunk == 0) break;
      ByteSpan v = in.Take(chunk);
      p.value.insert(p.value.end(), v.begin(), v.end());
      p.plp_chunks.push_back(chunk);
    }
  }

  // Answers each request of the message, in order; false drops the connection.
  bool Answer(const std::vector<std::string>& texts, bool rpc) {
    Reply r(long_counts_);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string* message = nullptr;
      std::int32_t number = 0;
      {
        std::lock_guard lock(server_.mutex_);
        for (const auto& d : server_.drop_rules_)
          if (texts[i].find(d) != std::string::npos) return false;
        for (const auto& f : server_.fail_rules_)
          if (texts[i].find(f.substring) != std::string::npos) {
            message = &f.message;
            number = f.number;
            break;
          }
        if (message) r.Error(number, 16, *message);
      }
      std::uint16_t status = message ? kDoneError : kDoneFinal;
      if (i + 1 < texts.size()) status |= 0x0001;  // more to come
      if (rpc) {
        r.ReturnStatus(message ? 1 : 0);
        r.Done(0xFE, status);
      } else {
        r.Done(0xFD, status);
      }
    }
    return Send(r);
  }

  TdsTestServer& server_;
  int fd_;
  std::size_t packet_size_ = 4096;
  bool long_counts_ = true;  // TDS 7.2 and later
  std::uint32_t tds_version_ = 0x74000004;
};

TdsTestServer::TdsTestServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TdsTestServer::~TdsTestServer() {
  stopping_ = true;
  [[maybe_unused]] ssize_t w = ::write(wake_pipe_[1], "x", 1);
  acceptor_.join();
  KillConnections();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

void TdsTestServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents || stopping_) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto client = std::make_shared<Client>();
    client->fd = fd;
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    workers_.emplace_back([this, client] { Serve(client); });
  }
}

void TdsTestServer::Serve(std::shared_ptr<Client> client) {
  try {
    TdsSession session(*this, client->fd);
    session.Run();
  } catch (const ProtocolError&) {
    // A malformed request ends the connection, as a real server would.
  }
  client->Shutdown();
  std::lock_guard lock(client->mutex);
  ::close(client->fd);
  client->fd = -1;
}

void TdsTestServer::SetRejectLogins(bool reject) {
  std::lock_guard lock(mutex_);
  reject_logins_ = reject;
}

void TdsTestServer::FailWhenContains(std::string substring, std::int32_t number, std::string message) {
  std::lock_guard lock(mutex_);
  fail_rules_.push_back({std::move(substring), number, std::move(message)});
}

void TdsTestServer::DropWhenContains(std::string substring) {
  std::lock_guard lock(mutex_);
  drop_rules_.push_back(std::move(substring));
}

void TdsTestServer::KillConnections() {
  std::vector<std::shared_ptr<Client>> clients;
  {
    std::lock_guard lock(mutex_);
    clients = clients_;
  }
  for (auto& c : clients) c->Shutdown();
}

std::vector<TdsTestServer::Login> TdsTestServer::Logins() const {
  std::lock_guard lock(mutex_);
  return logins_;
}

std::vector<std::string> TdsTestServer::Batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

std::vector<std::string> TdsTestServer::Statements() const {
  std::lock_guard lock(mutex_);
  return statements_;
}

std::vector<TdsTestServer::Rpc> TdsTestServer::Rpcs() const {
  std::lock_guard lock(mutex_);
  return rpcs_;
}

}  // namespace vx::testing
