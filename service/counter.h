#pragma once

// The counting map's layout, shared by the eBPF program and the service that reads it (C, for both compilers).
// It is no part of what callers receive: that is ContadorWire.h.

#include <linux/types.h>

#define CONTADOR_INGRESS 0
#define CONTADOR_EGRESS 1

struct ContadorKey {
    __u64 cgroup;
    __u32 ifindex;
    __u8 direction;
    __u8 padding[3];
};

struct ContadorValue {
    __u64 bytes;
    __u64 packets;
    // The cgroup's ancestor two levels below the root (its user's login slice), 0 when it has none; written once,
    // with the entry, so that it is known after the cgroup is gone.
    __u64 slice;
};
