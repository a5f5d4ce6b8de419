#include "lib/tarvo2-update/testing/release_server.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"
#include "lib/tarvo2-update/src/https/release_clients.hpp"

namespace tarvo2::update::testing {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kServerScript = R"PY(
import http.server, os, ssl, sys, threading, time

root, port_file, cert, key = sys.argv[1:5]
root = os.path.abspath(root)

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/__shutdown":
            self.answer(200, b"bye")
            threading.Thread(target=self.server.shutdown).start()
            return
        local = os.path.normpath(os.path.join(root, path.lstrip("/")))
        if not local.startswith(root):
            return self.answer(403, b"")
        rule = local + ".route"
        if os.path.exists(rule):
            kind, _, value = open(rule).read().strip().partition(" ")
            if kind == "redirect":
                self.send_response(302)
                self.send_header("Location", value)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if kind == "status":
                return self.answer(int(value), b"no")
            if kind == "delay":
                time.sleep(float(value))
        if not os.path.isfile(local):
            return self.answer(404, b"not found")
        with open(local, "rb") as f:
            self.answer(200, f.read())

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
threading.Timer(600, server.shutdown).start()
server.serve_forever()
os._exit(0)
)PY";

void make_authority(const fs::path& folder, const std::string& name) {
  run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
               "-nodes", "-keyout", (folder / (name + ".key")).string(), "-out",
               (folder / (name + ".pem")).string(), "-days", "2", "-subj", "/CN=" + name, "-addext",
               "basicConstraints=critical,CA:TRUE", "-addext",
               "keyUsage=critical,keyCertSign,cRLSign"});
}

}  // namespace

void write_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) base::panic("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string run_openssl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto result = platform::process::run_and_capture("openssl", argv);
  if (!result || result->exit_code != 0) {
    base::panic("openssl " + (arguments.empty() ? std::string() : arguments[0]) + " failed");
  }
  return result->standard_output;
}

SigningKey::SigningKey(const fs::path& folder) : folder_(folder), pem_(folder / "release-key.pem") {
  fs::create_directories(folder);
  run_openssl({"genpkey", "-algorithm", "ed25519", "-out", pem_.string()});
  const std::string der = run_openssl({"pkey", "-in", pem_.string(), "-pubout", "-outform", "DER"});
  if (der.size() < 32) base::panic("no Ed25519 public key");
  std::copy(der.end() - 32, der.end(), public_key_.begin());
}

std::string SigningKey::public_key_hex() const {
  return to_hex(std::vector<std::uint8_t>(public_key_.begin(), public_key_.end()));
}

std::vector<std::uint8_t> SigningKey::sign(std::string_view message) const {
  const fs::path in = folder_ / "message.bin";
  const fs::path out = folder_ / "signature.bin";
  write_file(in, message);
  run_openssl({"pkeyutl", "-sign", "-inkey", pem_.string(), "-rawin", "-in", in.string(), "-out",
               out.string()});
  const std::string signature = read_file(out);
  return {signature.begin(), signature.end()};
}

std::string SigningKey::sign_manifest(std::string_view manifest) const {
  std::string message = "tarvo2 release manifest";
  message.push_back('\0');
  message.append(manifest);
  return to_hex(sign(message));
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const auto byte : bytes) text += fmt::format("{:02x}", byte);
  return text;
}

std::vector<std::uint8_t> openssl_sha256(const fs::path& folder, std::string_view bytes) {
  const fs::path in = folder / "digest-input.bin";
  write_file(in, bytes);
  const std::string digest = run_openssl({"dgst", "-sha256", "-binary", in.string()});
  return {digest.begin(), digest.end()};
}

ReleaseServer::ReleaseServer(const fs::path& folder)
    : folder_(folder),
      root_(folder / "root"),
      authority_(folder / "test-ca.pem"),
      stranger_(folder / "stranger-ca.pem") {
  fs::create_directories(root_);
  make_authority(folder_, "test-ca");
  make_authority(folder_, "stranger-ca");
  const fs::path key = folder_ / "server.key";
  const fs::path request = folder_ / "server.csr";
  const fs::path certificate = folder_ / "server.pem";
  const fs::path extensions = folder_ / "server.ext";
  write_file(extensions, "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  run_openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-keyout", key.string(), "-out", request.string(), "-subj", "/CN=127.0.0.1"});
  run_openssl({"x509", "-req", "-in", request.string(), "-CA", authority_.string(), "-CAkey",
               (folder_ / "test-ca.key").string(), "-CAcreateserial", "-out", certificate.string(),
               "-days", "2", "-extfile", extensions.string()});

  const fs::path script = folder_ / "release_server.py";
  const fs::path port_file = folder_ / "port";
  write_file(script, kServerScript);
  const std::string command = fmt::format(
      "python3 '{}' '{}' '{}' '{}' '{}' >'{}' 2>&1 &", script.string(), root_.string(),
      port_file.string(), certificate.string(), key.string(), (folder_ / "server.log").string());
  if (std::system(command.c_str()) != 0) base::panic("the test server could not be started");
  for (int i = 0; i < 1000 && !fs::exists(port_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!fs::exists(port_file))
    base::panic("the test server did not start: " + read_file(folder_ / "server.log"));
  port_ = std::stoi(read_file(port_file));
}

ReleaseServer::~ReleaseServer() {
  https::HttpsClient client;
  client.trust_roots = authority_;
  client.overall_limit = std::chrono::seconds(5);
  (void)https::fetch_capped(client, base_address() + "/__shutdown", 16);
}

std::string ReleaseServer::base_address() const {
  return fmt::format("https://127.0.0.1:{}", port_);
}

config::UpdateConfig ReleaseServer::update_config(
    const fs::path& program_folder, const std::array<std::uint8_t, 32>& release_key) const {
  config::UpdateConfig config;
  config.base_address = base_address();
  config.repository = "owner/game";
  config.program_folder = program_folder;
  config.executable_name = "tarvo2-pc";
  config.release_key = release_key;
  config.version = {0, 3, 3};
  config.is_linux = true;
  config.trust_roots = authority_;
  return config;
}

void ReleaseServer::publish_manifest(const std::string& version, std::string_view manifest,
                                     std::string_view signature) const {
  put("owner/game/releases/latest/download/latest-release.txt", manifest);
  put("owner/game/releases/download/v" + version + "/latest-release.txt.sig", signature);
}

void ReleaseServer::put(const std::string& path, std::string_view bytes) const {
  write_file(root_ / path, bytes);
}

void ReleaseServer::route(const std::string& path, std::string_view rule) const {
  write_file(root_ / (path + ".route"), rule);
}

}  // namespace tarvo2::update::testing
