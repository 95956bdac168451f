// nginx as a child process with everything (configuration, logs, pid and temporary files) in a temporary folder.
#include "testsupport/NginxServer.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

// Runs a private nginx for one test, with all its files in a temporary folder. The constructor
// makes the folder and the password files, then start() picks ports, writes the text from config()
// and spawns the child, again if an attempt fails. Once it answers, url() and httpsUrl() are built
// from the chosen ports, writeFile() puts content under the document root, and accessLog() parses
// the log by the field order that config() sets. start() and stop() share m_pid, and the
// destructor stops the child before it removes the folder.
extern char** environ;

namespace testsupport {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr int kStartAttempts = 5;

// The port stays 0 in the bind, so the kernel picks a free one and getsockname() reads it back.
// The socket is closed before nginx binds, so another process can take the port in between.
// Returns 0 when a call fails.
uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

// Only the connect counts and no byte is sent, so the same probe works for the plain port and for
// the TLS port, without a handshake.
bool answers(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A file that is missing or cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "{SHA}" + base64(SHA-1(password)), a form nginx reads from htpasswd files.
std::string shaPassword(const std::string& password) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
    // Base64 makes 4 characters of every 3 bytes, rounded up: 20 digest bytes give 4 * (22 / 3) =
    // 28. The one extra byte is for the NUL that EVP_EncodeBlock appends and the string built
    // below relies on.
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return "{SHA}" + std::string(reinterpret_cast<char*>(encoded));
}

// nginx writes "-" for an empty variable.
std::string field(const std::string& value) {
    return value == "-" ? std::string() : value;
}

}  // namespace

bool NginxServer::available() {
    return ::access(kNginx, X_OK) == 0;
}

std::string NginxServer::missingReason() {
    return std::string(kNginx) + " is not installed (Debian package nginx-light; scripts/setup installs it)";
}

// Failures are reported to gtest instead of thrown, so the object exists even when no server runs.
// After a failed mkdtemp m_folder stays empty, and the destructor then removes nothing.
NginxServer::NginxServer(NginxOptions options) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexo-nginx-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
    }
    m_folder = pattern;
    m_docRoot = m_folder / "www";
    std::filesystem::create_directories(m_docRoot);
    // The index is the link to config(): entry i is written to "htpasswd<i>", and the location
    // block of entry i names that same file.
    for (size_t i = 0; i < options.basicAuth.size(); ++i) {
        std::ofstream out(m_folder / ("htpasswd" + std::to_string(i)));
        out << options.basicAuth[i].user << ":" << shaPassword(options.basicAuth[i].password) << "\n";
    }
    // Each attempt draws new ports and rewrites the configuration, so a port lost to another
    // process costs one attempt, not the test.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt)
        if (start(options)) return;
    ADD_FAILURE() << "nginx did not start:\n" << errorLog();
}

NginxServer::~NginxServer() {
    // The child goes first because it writes logs and temporary files into the folder. The
    // error_code overload below keeps a failed removal from throwing out of the destructor.
    stop();
    std::error_code ec;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
}

std::string NginxServer::config(const NginxOptions& options) const {
    const std::string dir = m_folder.string();
    std::ostringstream c;
    // With the master process off, the spawned process serves requests itself, so one signal to
    // m_pid ends the whole server. The eleven tab-separated fields of the log format are read by
    // position in accessLog(); change both together. The temp paths keep request bodies and
    // buffers inside the folder.
    c << "master_process off;\n"
      << "pid " << dir << "/nginx.pid;\n"
      << "error_log " << dir << "/error.log warn;\n"
      << "events { worker_connections 256; }\n"
      << "http {\n"
      << "  log_format vexo '$connection\\t$connection_requests\\t$request\\t$status\\t$body_bytes_sent\\t"
         "$http_range\\t$http_authorization\\t$http_cookie\\t$http_user_agent\\t$msec\\t$request_time';\n"
      << "  access_log " << dir << "/access.log vexo;\n"
      << "  client_body_temp_path " << dir << "/body;\n"
      << "  proxy_temp_path " << dir << "/proxy;\n"
      << "  fastcgi_temp_path " << dir << "/fastcgi;\n"
      << "  uwsgi_temp_path " << dir << "/uwsgi;\n"
      << "  scgi_temp_path " << dir << "/scgi;\n"
      << "  default_type application/octet-stream;\n"
      << "  types { text/plain txt; text/html html; application/octet-stream bin; }\n"
      << "  sendfile on;\n"
      << "  keepalive_timeout 30s;\n"
      << "  server {\n"
      << "    listen 127.0.0.1:" << m_port << ";\n";
    if (options.https) {
        c << "    listen 127.0.0.1:" << m_httpsPort << " ssl;\n"
          << "    ssl_certificate " << options.https->cert.string() << ";\n"
          << "    ssl_certificate_key " << options.https->key.string() << ";\n";
    }
    c << "    root " << m_docRoot.string() << ";\n";
    // With no ranges allowed nginx ignores a Range header and answers 200 with the whole file.
    if (!options.ranges) c << "    max_ranges 0;\n";
    // The limit holds per request, so two parallel downloads each get the full rate. 0 writes no
    // limit.
    if (options.rateLimitBytesPerSecond) c << "    limit_rate " << options.rateLimitBytesPerSecond << ";\n";
    for (size_t i = 0; i < options.basicAuth.size(); ++i) {
        c << "    location " << options.basicAuth[i].prefix << " {\n"
          << "      auth_basic \"vexo\";\n"
          << "      auth_basic_user_file " << dir << "/htpasswd" << i << ";\n"
          << "    }\n";
    }
    for (const auto& redirect : options.redirects) {
        // "=" matches this path alone and wins over the prefix locations above, so a redirect
        // below a protected prefix answers without asking for a password.
        c << "    location = " << redirect.path << " {\n";
        // Without "always" nginx adds the header only for a fixed set of status codes.
        if (!redirect.setCookie.empty()) c << "      add_header Set-Cookie \"" << redirect.setCookie << "\" always;\n";
        c << "      return " << redirect.status << " " << redirect.target << ";\n"
          << "    }\n";
    }
    // Goes in as it is, inside the server block, so it may hold server directives and further
    // locations.
    c << options.extraServerConfig << "\n"
      << "  }\n"
      << "}\n";
    return c.str();
}

// One attempt: true once every configured port accepts connections. After false no child of this
// attempt is left, so the constructor can simply call it again.
bool NginxServer::start(const NginxOptions& options) {
    m_port = freePort();
    m_httpsPort = options.https ? freePort() : 0;
    // Done before the spawn, which opens the log for appending: errorLog() then shows the latest
    // attempt only.
    std::filesystem::remove(m_folder / "error.log");
    {
        // The inner scope closes the stream, so the whole configuration is on disk before nginx
        // reads it.
        std::ofstream out(m_folder / "nginx.conf");
        out << config(options);
    }
    const std::string prefix = m_folder.string() + "/";
    const std::string conf = (m_folder / "nginx.conf").string();
    const std::string errorLogPath = (m_folder / "error.log").string();
    // "daemon off" keeps nginx in the spawned process; otherwise it would fork away and m_pid
    // would name a process that has ended. "-e" sends messages from before the configuration is
    // read to the same error log.
    std::vector<std::string> args = {kNginx, "-p", prefix, "-c", conf, "-e", errorLogPath, "-g", "daemon off;"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must stay unchanged until the spawn. The
    // list ends with a null pointer, as posix_spawn requires.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // What nginx prints to stderr, such as a configuration error, lands in the file that
    // errorLog() reads.
    posix_spawn_file_actions_addopen(&actions, 2, errorLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, kNginx, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    m_pid = pid;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG gives 0 while the child runs and its pid once it has ended. That call also reaps
        // it, so m_pid is cleared and stop() cannot signal a pid the system may have given to
        // another process.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;  // it ended: most likely a port taken between our probe and its bind
            return false;
        }
        if (answers(m_port) && (!m_httpsPort || answers(m_httpsPort))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
}

// Asks with SIGTERM, polls for up to 10 seconds, then kills and waits without a limit. Clearing
// m_pid at the end makes a second call do nothing.
void NginxServer::stop() {
    // kill() with 0 or a negative pid would signal whole process groups, the test's own among
    // them.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

std::string NginxServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::string NginxServer::httpsUrl(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(m_httpsPort) + std::string(path);
}

std::filesystem::path NginxServer::writeFile(std::string_view relativePath, std::string_view content) const {
    // relative_path() drops a leading slash: "/a/b.txt" becomes "a/b.txt" below the document root.
    // Joined as an absolute path it would replace the root altogether.
    std::filesystem::path path = m_docRoot / std::filesystem::path(relativePath).relative_path();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

// Reads the whole file anew on each call. nginx logs a request when it finishes, so parallel
// requests appear in order of completion. It escapes control characters in logged values, so a tab
// inside a header cannot shift the fields.
std::vector<AccessLogEntry> NginxServer::accessLog() const {
    std::vector<AccessLogEntry> entries;
    std::istringstream lines(readFile(m_folder / "access.log"));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> parts;
        std::string part;
        std::istringstream fields(line);
        while (std::getline(fields, part, '\t')) parts.push_back(part);
        if (parts.size() < 9) continue;
        AccessLogEntry e;
        e.connection = std::stoull(parts[0]);
        e.requestOnConnection = std::stoull(parts[1]);
        e.requestLine = parts[2];
        e.status = std::stoi(parts[3]);
        e.bodyBytes = std::stoull(parts[4]);
        e.range = field(parts[5]);
        e.authorization = field(parts[6]);
        e.cookie = field(parts[7]);
        e.userAgent = field(parts[8]);
        // The two time fields are taken only when both are there.
        if (parts.size() >= 11) {
            e.endSeconds = std::stod(parts[9]);
            e.durationSeconds = std::stod(parts[10]);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// The client can have its full answer before nginx has written the log line, so a test polls here
// instead of reading once. When the limit passes, the result holds fewer entries than asked for;
// the caller has to check the size.
std::vector<AccessLogEntry> NginxServer::waitForAccessLog(size_t lines, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto entries = accessLog();
    while (entries.size() < lines && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        entries = accessLog();
    }
    return entries;
}

std::string NginxServer::errorLog() const {
    return readFile(m_folder / "error.log");
}

}  // namespace testsupport
