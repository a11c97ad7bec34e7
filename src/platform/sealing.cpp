/*
 * Encrypts short strings under a key file and opens them again. seal and unseal both load the key,
 * take the current identity, call seal_with or unseal_with and then wipe their copy of the key.
 * Only seal lets load_master_key make a key; unseal without a usable one just fails, since a new
 * key couldn't open an old blob.
 */
#include "platform/sealing.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <fstream>

namespace lumanto::platform {

namespace fs = std::filesystem;

namespace {

constexpr unsigned char kBlobVersion = 1;
constexpr std::string_view kContext = "lumanto-seal-v1";

bool sodium_ready() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure. seal_with and unseal_with don't check this themselves; a key from load_master_key
  // implies it.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The NUL bytes keep the fields apart: uid 1000 on machine "ab" gives the context, NUL, "1000",
// NUL, "ab". Any change to these bytes, or to their order, makes existing blobs fail to open.
std::string associated_data(const SealIdentity& who) {
  std::string ad(kContext);
  ad += '\0';
  ad += std::to_string(who.uid);
  ad += '\0';
  ad += who.machine_id;
  return ad;
}

std::string read_first_line(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::optional<SealKey> read_key_file(const fs::path& path) {
  // O_NOFOLLOW refuses a symbolic link in the last part of the path, and O_NONBLOCK keeps the open
  // from waiting on a FIFO, which the S_ISREG test below then rejects.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  SealKey key{};
  // The checks use the open descriptor, so they describe the very file that is read, even if the
  // path is replaced meanwhile. The size must be exactly 32 bytes.
  bool good = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              st.st_size == static_cast<off_t>(key.size()) &&
              ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  // A key with group or other bits, such as mode 0644, is still accepted; its mode is set back to
  // 0600.
  if (good && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  ::close(fd);
  if (!good) {
    sodium_memzero(key.data(), key.size());
    return std::nullopt;
  }
  return key;
}

// The temporary file lies in the key's own folder because link can't cross file systems. What is
// returned is read back from path, not the generated bytes: if another process linked its key
// first, link fails here and both end up with that first key.
std::optional<SealKey> create_key_file(const fs::path& path) {
  SealKey key{};
  randombytes_buf(key.data(), key.size());
  std::string tmpl = (path.parent_path() / ".master.key.tmp-XXXXXX").string();
  // mkostemp writes the chosen name into tmpl in place, and link and unlink below depend on that.
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  bool written = ::fchmod(fd, 0600) == 0 &&
                 ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // link() publishes the finished file only if no other key got there first.
  bool published = written && ::link(tmpl.c_str(), path.c_str()) == 0;
  ::unlink(tmpl.c_str());
  sodium_memzero(key.data(), key.size());
  if (!written) return std::nullopt;
  (void)published;
  return read_key_file(path);
}

}  // namespace

SealIdentity current_identity() {
  // The machine id stays the same while the system runs: read once.
  static const std::string machine_id = [] {
    std::string id = read_first_line("/etc/machine-id");
    // A missing file and an empty one look the same here: both give an empty line and lead to the
    // second path.
    return id.empty() ? read_first_line("/var/lib/dbus/machine-id") : id;
  }();
  SealIdentity who;
  who.uid = static_cast<std::uint32_t>(::geteuid());
  who.machine_id = machine_id;
  return who;
}

// Moves a key file that can't serve (wrong size, owner or type) out of the
// way, so a new key can take its place; nothing is deleted.
static bool set_aside(const fs::path& path) {
  // For a key file k this gives k.damaged-1700000000, then the same name with -1 up to -99 while
  // names are taken. The lstat test matters because rename would silently replace an existing
  // file.
  std::string aside = path.string() + ".damaged-" + std::to_string(::time(nullptr));
  for (int i = 0; i < 100; ++i) {
    std::string name = i == 0 ? aside : aside + "-" + std::to_string(i);
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) continue;
    return ::rename(path.c_str(), name.c_str()) == 0;
  }
  return false;
}

std::optional<SealKey> load_master_key(const KeyPlace& place, bool create) {
  if (!sodium_ready()) return std::nullopt;
  const fs::path& path = place.key_file;
  if (path.empty()) return std::nullopt;
  if (auto key = read_key_file(path)) return key;
  if (!create) return std::nullopt;
  // An empty std::function would throw when called, so it is tested first. The folder is prepared
  // only after the plain read has failed and creation is allowed.
  if (!place.make_private_dir || !place.make_private_dir(path.parent_path())) return std::nullopt;
  // Present but unusable: without this, every later seal would fail for good.
  struct stat present {};
  if (::lstat(path.c_str(), &present) == 0) {
    if (auto key = read_key_file(path)) return key;  // another thread's new key
    if (!set_aside(path)) return std::nullopt;
  }
  struct stat st {};
  // lstat doesn't follow links, so a parent that is itself a link to a folder is refused, whatever
  // make_private_dir reported.
  if (::lstat(path.parent_path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return create_key_file(path);
}

std::string seal_with(const SealKey& key, const SealIdentity& who, std::string_view plain) {
  std::string ad = associated_data(who);
  // Room for version, nonce, ciphertext and tag: 10 bytes of plain text need 1 + 24 + 10 + 16 =
  // 51.
  std::string out(1 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                      crypto_aead_xchacha20poly1305_ietf_ABYTES,
                  '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  bytes[0] = kBlobVersion;
  unsigned char* nonce = bytes + 1;
  // A fresh random nonce for each blob means no counter has to be stored; at 24 bytes a repeat is
  // negligibly unlikely. Sealing the same text twice therefore gives different blobs.
  randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
      reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
      reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, nonce, key.data());
  out.resize(1 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + written);
  return out;
}

std::optional<std::string> unseal_with(const SealKey& key, const SealIdentity& who, std::string_view sealed) {
  constexpr std::size_t header = 1 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  // The shortest valid blob has 41 bytes and opens to an empty string. This test also keeps the
  // size subtraction below from wrapping around.
  if (sealed.size() < header + crypto_aead_xchacha20poly1305_ietf_ABYTES) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  if (bytes[0] != kBlobVersion) return std::nullopt;
  std::string ad = associated_data(who);
  std::string out(sealed.size() - header - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long written = 0;
  // Decryption fails alike for an altered blob, another key or another identity, so the caller
  // can't tell these apart.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &written, nullptr,
                                                 bytes + header, sealed.size() - header,
                                                 reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
                                                 bytes + 1, key.data()) != 0)
    return std::nullopt;
  out.resize(written);
  return out;
}

std::optional<std::string> seal(const KeyPlace& place, std::string_view plain) {
  auto key = load_master_key(place, true);
  if (!key) return std::nullopt;
  std::string out = seal_with(*key, current_identity(), plain);
  sodium_memzero(key->data(), key->size());
  return out;
}

std::optional<std::string> unseal(const KeyPlace& place, std::string_view sealed) {
  auto key = load_master_key(place, false);
  if (!key) return std::nullopt;
  auto out = unseal_with(*key, current_identity(), sealed);
  sodium_memzero(key->data(), key->size());
  return out;
}

}  // namespace lumanto::platform
