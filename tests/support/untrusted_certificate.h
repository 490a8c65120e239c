// A self-signed certificate for 127.0.0.1 with its private key, made for the tests alone and
// trusted by no system: a server that presents it must be refused by a client that checks
// certificates. The key protects nothing.
#pragma once

namespace inkpopup::testing {

inline constexpr char kUntrustedCertificatePem[] = R"(-----BEGIN CERTIFICATE-----
MIIBkTCCATagAwIBAgIUUvJxiMekZ8Pt8NGU+aVMK/LdfM0wCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIyNTE5MzUyNloYDzIxMjYxMjAx
MTkzNTI2WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAR2trqmWvnb9a3+/bnbB9VLZnrvk8qJ8IlVUjFrsmQ2HEQbJzV+GDYi
wwA/g9EjhUUUWz0wDKhYg/6TgEGXnzsso2QwYjAdBgNVHQ4EFgQUVaswjEucQHVF
ClO9LNFr7Z8HZTswHwYDVR0jBBgwFoAUVaswjEucQHVFClO9LNFr7Z8HZTswDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0kAMEYC
IQC+aBOzYbBFLN+JE6BoU9Z139KE2qe//45wu9MaohaQ9QIhAM7Up/jlI19KnJZU
4qym8VzKoQd586+zVs3rD8pXBl/X
-----END CERTIFICATE-----
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgo27CtTi5oPvPHo9S
mir/j0/ab1mtHv1e7BTNm2VYYNyhRANCAAR2trqmWvnb9a3+/bnbB9VLZnrvk8qJ
8IlVUjFrsmQ2HEQbJzV+GDYiwwA/g9EjhUUUWz0wDKhYg/6TgEGXnzss
-----END PRIVATE KEY-----
)";

}  // namespace inkpopup::testing
