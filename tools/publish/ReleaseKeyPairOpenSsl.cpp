#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "tools/publish/PublishError.h"
#include "tools/publish/ReleaseKeyPair.h"
#include "update/ReleaseCheck.h"

namespace tolvane::publish {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

KeyPtr NewP256Key() {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  const bool ok = context != nullptr && EVP_PKEY_keygen_init(context) == 1 &&
                  EVP_PKEY_CTX_set_group_name(context, "prime256v1") == 1 &&
                  EVP_PKEY_generate(context, &key) == 1;
  EVP_PKEY_CTX_free(context);
  ERR_clear_error();
  if (!ok) throw PublishError("libcrypto could not make a P-256 key");
  return KeyPtr(key);
}

std::string Fingerprint(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  platform::Sha256Digest digest{};
  unsigned int digestLength = 0;
  const bool ok = length > 0 &&
                  EVP_Digest(der, static_cast<std::size_t>(length), digest.data(), &digestLength,
                             EVP_sha256(), nullptr) == 1 &&
                  digestLength == digest.size();
  OPENSSL_free(der);
  ERR_clear_error();
  if (!ok) throw PublishError("libcrypto could not encode the public key");
  return update::Sha256Hex(digest);
}

constexpr const char* kExists = ": already exists; a key file is never replaced";

// A file this run created, removed again unless Keep() is called: a failed run
// leaves no half-written key behind.
class NewFile {
 public:
  // Created exclusively, so an existing file (or a link planted in its place) is
  // never written through; `mode` applies from the start.
  NewFile(std::string path, mode_t mode) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ < 0) {
      const int error = errno;
      throw PublishError(error == EEXIST ? path_ + kExists
                                         : path_ + ": cannot be created: " + std::strerror(error));
    }
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }

  // Writes what `write` puts into a BIO over the file, flushed to the disk and
  // closed. PublishError naming the file.
  template <typename Write>
  void WriteAndClose(Write write) {
    BIO* bio = BIO_new_fd(fd_, BIO_NOCLOSE);
    bool ok = bio != nullptr && write(bio) == 1 && BIO_flush(bio) == 1;
    BIO_free(bio);
    ERR_clear_error();
    ok = ok && ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok) throw PublishError(path_ + ": cannot be written");
  }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

std::string WriteNewKeyPair(const std::string& privateFile, const std::string& publicFile) {
  for (const std::string& file : {privateFile, publicFile}) {
    // Any other failure to look is left to the creation below to report.
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
      throw PublishError(file + kExists);
    }
  }
  const KeyPtr key = NewP256Key();
  const std::string fingerprint = Fingerprint(key.get());

  NewFile privateOut(privateFile, 0600);
  privateOut.WriteAndClose([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  NewFile publicOut(publicFile, 0644);
  publicOut.WriteAndClose([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key.get()); });
  privateOut.Keep();
  publicOut.Keep();
  return fingerprint;
}

}  // namespace tolvane::publish
