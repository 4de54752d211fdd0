// The floor for whole-run comparisons: the least a static C program does to make the same identity.
// It reads a 32-byte seed from the kernel, derives the Ed25519 pair with libsodium, prints the
// base58btc text of the identity multihash of the public-key record in one line and, given a path,
// writes the 68-byte private-key record there (create or truncate, mode 0600).
// Usage: floor [PATH]
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

enum { kSeedSize = 32, kPublicSize = 32, kSecretSize = 64 };

// Private-key record header: field 1 (type) = 1 (Ed25519), field 2 (data), 64 bytes.
static const uint8_t kRecordHeader[4] = {0x08, 0x01, 0x12, 0x40};
// Identity multihash of a 36-byte public-key record: code 0, length 36, then type 1, data of 32.
static const uint8_t kPeerIdHeader[6] = {0x00, 0x24, 0x08, 0x01, 0x12, 0x20};
static const char kBase58Alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Writes the base58btc text of bytes into text (room for 2 * size) and returns its length.
static size_t Base58(const uint8_t* bytes, size_t size, char* text) {
  uint8_t digits[2 * 64];  // little-endian base-58 digits
  size_t count = 0;
  size_t zeros = 0;
  while (zeros < size && bytes[zeros] == 0) ++zeros;
  for (size_t i = zeros; i < size; ++i) {
    unsigned carry = bytes[i];
    for (size_t j = 0; j < count; ++j) {
      carry += (unsigned)digits[j] << 8;
      digits[j] = (uint8_t)(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits[count++] = (uint8_t)(carry % 58);
      carry /= 58;
    }
  }
  size_t length = 0;
  for (size_t i = 0; i < zeros; ++i) text[length++] = '1';
  while (count > 0) text[length++] = kBase58Alphabet[digits[--count]];
  return length;
}

static int WriteAll(int fd, const void* data, size_t size) {
  const uint8_t* p = data;
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    p += n;
    size -= (size_t)n;
  }
  return 0;
}

static int Fail(const char* what) {
  size_t length = strlen(what);
  (void)!write(2, what, length);
  (void)!write(2, "\n", 1);
  return 1;
}

int main(int argc, char** argv) {
  if (sodium_init() < 0) return Fail("floor: sodium_init failed");

  // One buffer for every secret byte: the record, whose tail is the seed-then-public secret key.
  uint8_t record[sizeof kRecordHeader + kSecretSize];
  uint8_t seed[kSeedSize];
  uint8_t public_key[kPublicSize];
  memcpy(record, kRecordHeader, sizeof kRecordHeader);

  size_t filled = 0;
  while (filled < sizeof seed) {
    ssize_t n = getrandom(seed + filled, sizeof seed - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("floor: getrandom failed");
    filled += (size_t)n;
  }
  crypto_sign_ed25519_seed_keypair(public_key, record + sizeof kRecordHeader, seed);
  sodium_memzero(seed, sizeof seed);

  uint8_t peer_id[sizeof kPeerIdHeader + kPublicSize];
  memcpy(peer_id, kPeerIdHeader, sizeof kPeerIdHeader);
  memcpy(peer_id + sizeof kPeerIdHeader, public_key, kPublicSize);
  static const char kPrefix[] = "Node Identity: ";
  char line[sizeof kPrefix + 2 * sizeof peer_id + 1];
  memcpy(line, kPrefix, sizeof kPrefix - 1);
  size_t length = sizeof kPrefix - 1;
  length += Base58(peer_id, sizeof peer_id, line + length);
  line[length++] = '\n';

  int status = 0;
  if (argc > 1) {
    int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int written = fd >= 0 ? WriteAll(fd, record, sizeof record) : -1;
    if (fd >= 0 && close(fd) != 0) written = -1;
    if (written != 0) status = Fail("floor: cannot write the key file");
  }
  sodium_memzero(record, sizeof record);
  if (status == 0) (void)WriteAll(1, line, length);
  return status;
}
