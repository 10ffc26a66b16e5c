// Preloaded (LD_PRELOAD) into a test program to give name lookups and trust a test's shape:
//   slow-lookup.tarvelo.test  answers "not found" only after 6 seconds, like a hung resolver;
//   service.tarvelo.test      stands for 127.0.0.1, so a loopback server can play a public
//                             service;
// and with TARVELO_TEST_CA_FILE set, every curl handle trusts the certificates in that file.
// Certificate and host name checks stay on.
#define _GNU_SOURCE
#include <curl/curl.h>
#include <dlfcn.h>
#include <netdb.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

typedef int (*getaddrinfo_fn)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
typedef CURL* (*curl_easy_init_fn)(void);

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                struct addrinfo** result) {
    getaddrinfo_fn next = (getaddrinfo_fn)dlsym(RTLD_NEXT, "getaddrinfo");
    if (node != NULL && strcasecmp(node, "slow-lookup.tarvelo.test") == 0) {
        sleep(6);
        /* Seen only when the program waited for the lookup instead of leaving it behind. */
        static const char answered[] = "slow lookup answered\n";
        ssize_t written = write(2, answered, sizeof answered - 1);
        (void)written;
        return EAI_NONAME;
    }
    if (node != NULL && strcasecmp(node, "service.tarvelo.test") == 0) node = "127.0.0.1";
    return next(node, service, hints, result);
}

CURL* curl_easy_init(void) {
    curl_easy_init_fn next = (curl_easy_init_fn)dlsym(RTLD_NEXT, "curl_easy_init");
    CURL* handle = next();
    const char* ca_file = getenv("TARVELO_TEST_CA_FILE");
    if (handle != NULL && ca_file != NULL && ca_file[0] != '\0')
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file);
    return handle;
}
