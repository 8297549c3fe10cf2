// The kernel half of the counting service: every packet that a socket of any cgroup sends or receives, of any
// protocol, IPv4 and IPv6, is added to its cgroup, interface and direction. Attached to the root of the cgroup2
// hierarchy, it sees every process, including one that lives for a single datagram, and it lets every packet
// through. Only what Linux 6.1 offers.
#include <linux/bpf.h>

#include <bpf/bpf_helpers.h>

#include "counter.h"

// A user's login is user.slice/user-<uid>.slice, two levels below the root. Keeping that ancestor with the counters
// lets the service give a user the counters of cgroups that were already removed (a scope that ended).
#define USER_SLICE_LEVEL 2

struct {
    // Least recently used entries make way when the map is full, so that a new cgroup is always counted. One value
    // for all processors, added to atomically: a map per processor would cost its size again for each of them.
    __uint(type, BPF_MAP_TYPE_LRU_HASH);
    __uint(max_entries, 32768);
    __type(key, struct ContadorKey);
    __type(value, struct ContadorValue);
} contagem SEC(".maps");

static __always_inline int count(struct __sk_buff* skb, __u8 direction)
{
    struct ContadorKey key = {};
    key.cgroup = bpf_skb_cgroup_id(skb);
    key.ifindex = skb->ifindex;
    key.direction = direction;
    struct ContadorValue* value = bpf_map_lookup_elem(&contagem, &key);
    if (!value) {
        struct ContadorValue first = {};
        first.slice = bpf_skb_ancestor_cgroup_id(skb, USER_SLICE_LEVEL);
        bpf_map_update_elem(&contagem, &key, &first, BPF_NOEXIST);
        value = bpf_map_lookup_elem(&contagem, &key);
        if (!value) {
            return 1;
        }
    }
    __sync_fetch_and_add(&value->bytes, skb->len);
    __sync_fetch_and_add(&value->packets, 1);
    return 1;
}

SEC("cgroup_skb/ingress")
int contar_entrada(struct __sk_buff* skb)
{
    return count(skb, CONTADOR_INGRESS);
}

SEC("cgroup_skb/egress")
int contar_saida(struct __sk_buff* skb)
{
    return count(skb, CONTADOR_EGRESS);
}

char LICENSE[] SEC("license") = "GPL";
