#include "platform/ProxySettings.h"

// A Linux desktop has no one place for proxies that every program reads; the environment
// is what command-line and desktop programs alike honour.
TProxySettings SystemProxySettings() {
    return ProxyFromEnvironment();
}
