// The TLS engine against hostile server bytes, in two modes.
//
// Raw mode (bit 0x40 of byte 0 clear): byte 0 picks the version mask (and so
// the first reader state), bit 0x80 the strong-only filter, byte 1 the
// largest piece the transport hands over at a time; the rest is what the
// server sends. The seed corpus holds real server flights captured from
// openssl, gnutls and the JDK.
//
// Session mode (bit 0x40 set): a server holding a test key and certificate
// (HostileTlsServerFake) plays the flight byte 1 picks, in the version and
// suite byte 2 picks (SSL 3.0 to TLS 1.2; ECDHE on the group its high bits
// pick), so that most runs complete a handshake. With byte 1 from 128 to 191
// the first step's bytes are instead the ServerHello extensions (below 160)
// or the server's ECDHE point (from 160). With bit 0x20 of byte 0 the next
// step's bytes are a CertificateRequest body the server sends, and bits
// 0x18 pick the client certificate the engine holds: none, RSA, EC P-256 or
// EC P-384 (its CertificateVerify then follows the signature schemes the
// request lists). The rest of the
// input is then a series of steps reaching the record layer of an
// established session: [op][length high][length low][bytes]. op & 7: 0 a
// record protected with the session's keys (type 20 + (op >> 3) % 5), 1 the
// same with its MAC spoilt, 2 with the padding length byte taken from the
// first byte, 3 raw bytes, 4 the client writes the bytes, 5 the client
// closes. After each step the engine reads all that waits.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <string_view>
#include <vector>

#include "security/certs/certificate.h"
#include "security/certs/certificate_loader.h"
#include "security/crypto/ec_private_key.h"
#include "security/crypto/rsa.h"
#include "security/crypto/random_generator.h"
#include "security/tls/hostile_tls_server_fake.h"
#include "security/tls/tls_client_credentials.h"
#include "security/tls/tls_engine.h"

namespace {

using security::testing::HostileTlsServerFake;
using Bytes = std::vector<std::uint8_t>;

constexpr int kMasks[] = {1, 2, 3, 4, 6, 7};

// security/tls/testdata/server.crt and server.key (RSA 1024, test only).
constexpr std::string_view kCertificate = R"(-----BEGIN CERTIFICATE-----
MIICBjCCAW+gAwIBAgIUCdTw2carxXNk99CdtGyF4gqhQNUwDQYJKoZIhvcNAQEL
BQAwFDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTI2MTIwODE2MDUzNloYDzIxMjYx
MTE0MTYwNTM2WjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwgZ8wDQYJKoZIhvcNAQEB
BQADgY0AMIGJAoGBAMpVuEzVoWGLqmBtoWPXroTIaTCrPzdWMA3PydSFK3tFIi1E
zLYGkD4+Htg9gPoejAhCMDnXSqjNmv8niEY8sZR1h/6XxfVi2S3EbVyPFoLJWThs
j4TZA5jQwSz0qyMZfYgXOe/eFP6bnxdCupprF4JVXRTnnI6UO0OqKDlFCPxTAgMB
AAGjUzBRMB0GA1UdDgQWBBRHUvcrugfx61GgH+gOOHOY8+1x2DAfBgNVHSMEGDAW
gBRHUvcrugfx61GgH+gOOHOY8+1x2DAPBgNVHRMBAf8EBTADAQH/MA0GCSqGSIb3
DQEBCwUAA4GBAIe+srM2FZATdfXJ9q5WyY1jvXsEBW6s/E+agKzfyiyYhX1yadOe
bJVr/xBSLn+L2hvtmoy02iFWNAqV9jRLOPM1E+ugN79E8Vpcb5CGS9miatBH/rer
Bk1LwrbZ8WROrNc7Bw2GdIAPihDQZdkDWbNRZKmJjQnttg9XifOJ3dkT
-----END CERTIFICATE-----
)";
constexpr std::string_view kKey = R"(-----BEGIN PRIVATE KEY-----
MIICdQIBADANBgkqhkiG9w0BAQEFAASCAl8wggJbAgEAAoGBAMpVuEzVoWGLqmBt
oWPXroTIaTCrPzdWMA3PydSFK3tFIi1EzLYGkD4+Htg9gPoejAhCMDnXSqjNmv8n
iEY8sZR1h/6XxfVi2S3EbVyPFoLJWThsj4TZA5jQwSz0qyMZfYgXOe/eFP6bnxdC
upprF4JVXRTnnI6UO0OqKDlFCPxTAgMBAAECgYAbNjgZLUoNAmmhmlzwPpucBBAR
mZZg7Nh9owpz6I0WgQ+9otkdSfiwRk6DqpHkEaOnoK83uDq0RSKpWjm7qIIBRic0
wGQAd7PHjLOiX0Pw4hfbZ3oHdW7u6ojoHAtrZ8OuZ53ARIOBSPEju1x9Ws73wMJu
bH9YrZmCKWnz5fd3AQJBAOojEKOeiztd5Xv5xvaAnyc+wUOZcn3ZVhDAMDArQNSP
nf6IXc987Q/fiSARcW6/6uC0BJno00FkfQyK4R8MDkECQQDdOnCbxzGVcAjkvFbV
VoJj+/uuaLaISgaG2VoIEjofx1aR3RU3FsRywerU32USDufNIA3z9etk5jwLsNMC
g42TAkAE3amw3NCj8TWdt/kskku8cw9tKjk46FVjj7rwpVV5lWqBKbBZaY07sTeW
VQZ4eMCW3ubhk/cf+simhBRdotCBAkBmTvRs1j3UAi/auE7f8lXyr0HBcqOXe8Rw
8Gt2eBdxQtqCMl/xThIjkBJtx7ISG9qPPle1jvEBhIgYT/oFm5kJAkBy29RmkmyC
qlxRQnXq0CvCdoouJZWx7P4a1nqFZqSxmVk92mCfQtwRGl/hqBE82pjpMYBX4KvF
x2EvjzVJg6/k
-----END PRIVATE KEY-----
)";

// security/tls/testdata client certificates and keys (test only).
constexpr std::string_view kRsaClientCertificate = R"(-----BEGIN CERTIFICATE-----
MIICADCCAWmgAwIBAgIUHl1Wf3HvhxZ7bv217ZzTB6h1AZEwDQYJKoZIhvcNAQEL
BQAwETEPMA0GA1UEAwwGY2xpZW50MCAXDTI2MTIwODE2MDUzNloYDzIxMjYxMTE0
MTYwNTM2WjARMQ8wDQYDVQQDDAZjbGllbnQwgZ8wDQYJKoZIhvcNAQEBBQADgY0A
MIGJAoGBAKxnKWoTRVvu+gakNGtIWQzrpMycvkY35STUV0M6sPibhLCrYlhHuN8r
qhhpj7b3vL8fz0hlFmcwJ9sLMxdPIcv9hxkn248ZP00AAUm9/RDGksWhR9tCeh8c
o98Ts9acCeprpGrRlquRShMOZgnhvYjOk0TQey8MX9ePe0XsdwqjAgMBAAGjUzBR
MB0GA1UdDgQWBBQmcmycvHrD9ZJt3Du/E+iV8ElbyzAfBgNVHSMEGDAWgBQmcmyc
vHrD9ZJt3Du/E+iV8ElbyzAPBgNVHRMBAf8EBTADAQH/MA0GCSqGSIb3DQEBCwUA
A4GBADXkWIee+xOfRrTOFXpHHq1KSAxSJiLz+kwDup8pcSCFieuUAOdy3m1i2nxB
GYXLT+b16AcqcXKXYzivy8oAOHRa/YxmdiYdWBLjUGfKdyfmf8Sa8a0sIo5fKioa
ryx3pYtnYGRAlrd+HidGutbQhp76P0+4DuUYs+G+s6VOik62
-----END CERTIFICATE-----
)";
constexpr std::string_view kRsaClientKey = R"(-----BEGIN PRIVATE KEY-----
MIICdgIBADANBgkqhkiG9w0BAQEFAASCAmAwggJcAgEAAoGBAKxnKWoTRVvu+gak
NGtIWQzrpMycvkY35STUV0M6sPibhLCrYlhHuN8rqhhpj7b3vL8fz0hlFmcwJ9sL
MxdPIcv9hxkn248ZP00AAUm9/RDGksWhR9tCeh8co98Ts9acCeprpGrRlquRShMO
ZgnhvYjOk0TQey8MX9ePe0XsdwqjAgMBAAECgYBtBqxNFbTGJ8HcE1nHArC2GAtX
DkTSGSUC/nnU3TfvcEIgi7GczHagQ3fFCnTFK7QkVdR7HtplFTIPNuzvb66ZzXNN
eLPJEajx0O2Ufiol/HJMTJTwFKcuI1Fzx4waVUPtiYbAPsSxJhznVPpaCjBnY9xo
9Dqo2+wTkg+PkWjVYQJBANll8bbfObK9ERr45q5xkyR/MzCBs2p30rD8hPqmCE3d
f71Uve2aoJC+tj2vD+GuUX5+APnh/Y+iN3Viui9lbVMCQQDLA+nNa7qAIu2g4Ym/
e42znfKYsZH7umhGbBDaR3rfSoL4wMNCi+cPZ9ScLSPKHs8esbH0lVHjMlvdhMK0
5PNxAkAYTu3YJN2uvrVK7sncd5acXhy7L8WAAiXs5E96N1Z2Xm4KHY+fIcsSZEC8
ZPbBpVw3aJ9zUXGovdq1pXRsGEtBAkAEjbvqzaXLRf1KhISQdPcCtmJApor9uHqq
SbY/DydkZsl1Ru2aSoUORWfxcNnCqNpAd//j2o2RqQmCeH3djN0hAkEA0QLgmuiP
74MitWGh+e9B8n0JujbXD5UOVDNbWYSi6TfIJyIjPY+7tDsx+4nAsdJBE4LtH/jn
X3oFQmXmhkGVJQ==
-----END PRIVATE KEY-----
)";
constexpr std::string_view kEc256ClientCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBlTCCATugAwIBAgIUIerzAXvA/DEfOf3EG09ZKNj96jkwCgYIKoZIzj0EAwIw
HzEdMBsGA1UEAwwUZGljdGFsby1lYzI1Ni1jbGllbnQwIBcNMjYxMjA5MjMyMjM3
WhgPMjEyNjExMTUyMzIyMzdaMB8xHTAbBgNVBAMMFGRpY3RhbG8tZWMyNTYtY2xp
ZW50MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEJyxlT7Ihtc9xJaas32XqanO6
fQNNOgKDES29DHKSa+OiKNc/s6p297O7y7NbemRfdgbB8w67jZicMHIQ091pI6NT
MFEwHQYDVR0OBBYEFKFJiKYUu89qx7EYUZyJs9bYbbKvMB8GA1UdIwQYMBaAFKFJ
iKYUu89qx7EYUZyJs9bYbbKvMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwID
SAAwRQIhALOcGnEaQGx8h/rD71IJCIP98A3ALMSi37UbtnDKiQdfAiABdu02PveY
dIactG9Beh0GuzaX+wEpgCC8dZUwMbgU/g==
-----END CERTIFICATE-----
)";
constexpr std::string_view kEc256ClientKey = R"(-----BEGIN EC PRIVATE KEY-----
MHcCAQEEIJRLO2y+3wngqxsthyTD8ZLaHh6rCzTIZpGV/8UHS+/roAoGCCqGSM49
AwEHoUQDQgAEJyxlT7Ihtc9xJaas32XqanO6fQNNOgKDES29DHKSa+OiKNc/s6p2
97O7y7NbemRfdgbB8w67jZicMHIQ091pIw==
-----END EC PRIVATE KEY-----
)";
constexpr std::string_view kEc384ClientCertificate = R"(-----BEGIN CERTIFICATE-----
MIIB0zCCAVigAwIBAgIUAImjAOJ9wpcKY6pVHHu96aaIiqMwCgYIKoZIzj0EAwMw
HzEdMBsGA1UEAwwUZGljdGFsby1lYzM4NC1jbGllbnQwIBcNMjYxMjA5MjMyMjM3
WhgPMjEyNjExMTUyMzIyMzdaMB8xHTAbBgNVBAMMFGRpY3RhbG8tZWMzODQtY2xp
ZW50MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAE86S/r1OuxfANj+2Yy/oqsDZB51AM
KN+f8WhJqo3CZ4RRxthq1GHcLx82MWvh4lsMoF3r438jejCIEgG+qLpXNc/1A9GL
Eri3RssOWiNQ2OekWmZxzaEb6O398DLxxnTfo1MwUTAdBgNVHQ4EFgQUuBI+q8cR
SGiqn/Z6aIhW4clXUxwwHwYDVR0jBBgwFoAUuBI+q8cRSGiqn/Z6aIhW4clXUxww
DwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAwNpADBmAjEAyIYEBpXqt7iyCN95
6LHyu0cQASd5kkF7hqgCsnJAuXYxkEnz6osPGnwIQe9LOY5DAjEAzl32CBi0Hpjn
e3l0DmBywCY1oyJO4Om2IPnNaPzxwxUZE5x8JcwPZVxSIvqo6tcP
-----END CERTIFICATE-----
)";
constexpr std::string_view kEc384ClientKey = R"(-----BEGIN PRIVATE KEY-----
MIG2AgEAMBAGByqGSM49AgEGBSuBBAAiBIGeMIGbAgEBBDBlJ8urQV+xSdhPIYSG
vozWBpnX9DKHhYeJeFs7dZogrooifAWSxFH3E1sRtKZhiwqhZANiAATzpL+vU67F
8A2P7ZjL+iqwNkHnUAwo35/xaEmqjcJnhFHG2GrUYdwvHzYxa+HiWwygXevjfyN6
MIgSAb6oulc1z/UD0YsSuLdGyw5aI1DY56RaZnHNoRvo7f3wMvHGdN8=
-----END PRIVATE KEY-----
)";

struct SessionSuite {
  std::uint16_t version;
  std::uint16_t code;
};
constexpr SessionSuite kSuites[] = {
    {0x0301, 0x002F}, {0x0301, 0x0035}, {0x0301, 0x0005}, {0x0301, 0x000A}, {0x0301, 0x0033}, {0x0301, 0x0009},
    {0x0300, 0x000A}, {0x0300, 0x0004}, {0x0300, 0x0016}, {0x0300, 0x0009}, {0x0301, 0x0003}, {0x0300, 0x0006},
    {0x0302, 0x002F}, {0x0302, 0x0033}, {0x0302, 0xC013}, {0x0303, 0x009C}, {0x0303, 0x009F}, {0x0303, 0x003C},
    {0x0303, 0x006B}, {0x0303, 0xC02F}, {0x0303, 0xC030}, {0x0303, 0xCCA8}, {0x0303, 0xC028}, {0x0303, 0x0005},
};
constexpr std::uint16_t kGroups[] = {0x001D, 0x0017, 0x0018};
constexpr int kFlights = static_cast<int>(HostileTlsServerFake::Flight::kKeyExchangeSignedOverSwappedRandoms) + 1;

Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

const HostileTlsServerFake::Options& BaseOptions() {
  static const HostileTlsServerFake::Options options = [] {
    HostileTlsServerFake::Options o;
    o.chain = {security::LoadCertificates(AsBytes(kCertificate)).at(0).Der().ToVector()};
    o.key = *security::LoadRsaPrivateKey(AsBytes(kKey));
    o.other_chain = o.chain;
    return o;
  }();
  return options;
}

struct ClientCredentials {
  Bytes certificate;
  Bytes key_blob;
};

// Index 0 none, 1 RSA, 2 EC P-256, 3 EC P-384.
const ClientCredentials& Credentials(int index) {
  static const ClientCredentials all[4] = {
      {},
      {security::LoadCertificates(AsBytes(kRsaClientCertificate)).at(0).Der().ToVector(),
       security::EncodeRsaPrivateKeyBlob(*security::LoadRsaPrivateKey(AsBytes(kRsaClientKey)))},
      {security::LoadCertificates(AsBytes(kEc256ClientCertificate)).at(0).Der().ToVector(),
       security::EncodeEcPrivateKeyBlob(*security::LoadEcPrivateKey(AsBytes(kEc256ClientKey)))},
      {security::LoadCertificates(AsBytes(kEc384ClientCertificate)).at(0).Der().ToVector(),
       security::EncodeEcPrivateKeyBlob(*security::LoadEcPrivateKey(AsBytes(kEc384ClientKey)))},
  };
  return all[index & 3];
}

void RawMode(const std::uint8_t* data, std::size_t size) {
  const int mask = kMasks[data[0] % 6];
  const std::size_t piece = 1 + data[1] % 64 * 97;
  const std::uint8_t* server = data + 2;
  std::size_t left = size - 2;

  security::TlsEngine engine;
  engine.Random().SeedForTesting(1);
  engine.SetVersionMask(mask);
  if (data[0] & 0x80) engine.ApplyStrongOnlyFilter(true);
  security::TlsCallbacks callbacks;
  callbacks.onReceive = [&](security::TlsEngine&, std::uint8_t* destination, std::size_t maximum, std::size_t* count) {
    const std::size_t n = std::min({maximum, piece, left});
    std::memcpy(destination, server, n);
    server += n;
    left -= n;
    *count = n;
    return n == 0 ? -1 : 0;
  };
  // Accept every chain, answer every certificate request with nothing: the
  // engine goes as deep into the handshake as the bytes allow.
  callbacks.onPeerCertificate = [](security::TlsEngine&, const security::Certificate&, int* accept) { *accept = 1; };
  engine.SetCallbacks(callbacks);
  try {
    engine.Start();
    while (engine.IsSessionOpen() && left > 0) engine.Pump();
    if (engine.IsEstablished()) {
      const std::uint8_t text[] = "QUIT\r\n";
      (void)engine.Write(text, sizeof(text) - 1);
    }
    engine.Close();
  } catch (const security::TlsException&) {
  }
}

void SessionMode(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  const SessionSuite& suite = kSuites[data[2] % std::size(kSuites)];
  HostileTlsServerFake::Options options = BaseOptions();
  options.version = suite.version;
  options.suite = suite.code;
  // Mostly honest, so that the records after the handshake get their turn.
  options.flight = data[1] < 192 ? HostileTlsServerFake::Flight::kHonest
                                 : static_cast<HostileTlsServerFake::Flight>(data[1] % kFlights);
  options.ec_group = kGroups[(data[2] >> 5) % std::size(kGroups)];
  std::size_t at = 3;
  if (data[1] >= 128 && data[1] < 192 && at + 3 <= size) {
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(data[at + 1]) << 8 | data[at + 2], size - at - 3);
    Bytes bytes(data + at + 3, data + at + 3 + length);
    at += 3 + length;
    if (data[1] < 160) {
      options.hello_extensions = std::move(bytes);
    } else {
      options.ec_point = std::move(bytes);
    }
  }
  if ((data[0] & 0x20) != 0 && at + 3 <= size) {
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(data[at + 1]) << 8 | data[at + 2], size - at - 3);
    options.certificate_request.assign(data + at + 3, data + at + 3 + length);
    at += 3 + length;
  }
  const ClientCredentials& credentials = Credentials((data[0] >> 3) & 3);
  HostileTlsServerFake server(options);

  security::TlsEngine engine;
  engine.Random().SeedForTesting(2);
  engine.SetVersionMask(suite.version == 0x0300 ? security::kProtocolSsl3 : security::kProtocolTls1);
  std::deque<std::uint8_t> from_server;
  security::TlsCallbacks callbacks;
  callbacks.onSend = [&](security::TlsEngine&, const std::uint8_t* bytes, std::size_t length) {
    server.FromClient(bytes, length);
  };
  callbacks.onReceive = [&](security::TlsEngine&, std::uint8_t* destination, std::size_t maximum, std::size_t* count) {
    const Bytes more = server.TakeOutput();
    from_server.insert(from_server.end(), more.begin(), more.end());
    const std::size_t n = std::min(maximum, from_server.size());
    std::copy(from_server.begin(), from_server.begin() + static_cast<std::ptrdiff_t>(n), destination);
    from_server.erase(from_server.begin(), from_server.begin() + static_cast<std::ptrdiff_t>(n));
    *count = n;
    return n == 0 ? -1 : 0;
  };
  callbacks.onPeerCertificate = [](security::TlsEngine&, const security::Certificate&, int* accept) { *accept = 1; };
  callbacks.onClientCertificate = [&](security::TlsEngine&, std::uint8_t* certificate, std::size_t* certificate_length,
                                      std::uint8_t* key, std::size_t* key_length, int) {
    if (credentials.certificate.empty() || credentials.certificate.size() > *certificate_length ||
        credentials.key_blob.size() > *key_length) {
      *certificate_length = *key_length = 0;
      return;
    }
    std::copy(credentials.certificate.begin(), credentials.certificate.end(), certificate);
    std::copy(credentials.key_blob.begin(), credentials.key_blob.end(), key);
    *certificate_length = credentials.certificate.size();
    *key_length = credentials.key_blob.size();
  };
  engine.SetCallbacks(callbacks);
  auto pump = [&] {
    for (int guard = 0; guard < 10000 && engine.IsSessionOpen(); ++guard) {
      const Bytes more = server.TakeOutput();
      from_server.insert(from_server.end(), more.begin(), more.end());
      if (from_server.empty()) break;
      engine.Pump();
    }
  };
  try {
    engine.Start();
    pump();
    while (at + 3 <= size && engine.IsSessionOpen()) {
      const std::uint8_t op = data[at];
      const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(data[at + 1]) << 8 | data[at + 2], size - at - 3);
      const Bytes bytes(data + at + 3, data + at + 3 + length);
      at += 3 + length;
      const auto type = static_cast<std::uint8_t>(20 + (op >> 3) % 5);
      switch (op & 7) {
        case 0: if (server.established()) server.SendProtected(type, bytes); break;
        case 1: if (server.established()) server.SendProtected(type, bytes, true); break;
        case 2:
          if (server.established()) server.SendProtected(type, bytes, false, bytes.empty() ? 0 : bytes[0]);
          break;
        case 3: server.SendRaw(bytes); break;
        case 4: (void)engine.Write(bytes.data(), bytes.size()); break;
        default: engine.Close(); break;
      }
      pump();
    }
    engine.Close();
  } catch (const security::TlsException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  if (data[0] & 0x40) {
    SessionMode(data, size);
  } else {
    RawMode(data, size);
  }
  return 0;
}
