/*
 * Builds a reproducible pseudo-random tree through any builder that offers root, child, attr and
 * text, so every library receives node for node the same tree. build draws every choice from one
 * mt19937 seeded with the stored seed. None of the draws depends on what the builder returns, so
 * the same seed and node count always give the same sequence of builder calls. decorate and
 * make_value consume from that same generator, so the order of calls inside build fixes the whole
 * tree.
 */
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// A deterministic configuration-like tree: sections below one root, nodes
// with 0-5 attributes and short texts, at most 8 levels deep. Every library
// under comparison builds the same tree through its own builder:
//   Handle root(const char* name)
//   Handle child(Handle parent, const char* name)
//   void attr(Handle node, const char* name, const char* value)
//   void text(Handle node, const char* text)
class config_tree {
public:
    config_tree(std::size_t nodes, std::uint32_t seed) : nodes_(nodes), seed_(seed) {}

    template <class Builder>
    std::size_t build(Builder& b) const {
        std::mt19937 rng(seed_);
        // The root counts as the first node, so made reaches exactly nodes_ for any nodes_ of 1 or
        // more; with 0, the root is still built and 1 is returned.
        std::size_t made = 1;
        auto root = b.root("configuration");
        decorate(b, root, rng);
        struct open_node {
            decltype(root) handle;
            int depth;
        };
        std::vector<open_node> stack;
        while (made < nodes_) {
            // Each outer pass opens a new section under the root; another pass starts when a
            // section's subtree stops growing before the node budget is spent.
            stack.push_back({b.child(root, pick(kSections, rng)), 1});
            decorate(b, stack.back().handle, rng);
            ++made;
            // The stack is last in, first out, so expansion runs depth first.
            while (!stack.empty() && made < nodes_) {
                const open_node top = stack.back();
                stack.pop_back();
                if (top.depth >= kMaxDepth) continue;
                // Nodes at depths 1 and 2 get 0 to 8 children and deeper ones 0 to 3; nodes at
                // depth 8 were skipped above and get none.
                const int fan = static_cast<int>(rng() % (top.depth < 3 ? 9 : 4));
                for (int i = 0; i < fan && made < nodes_; ++i) {
                    auto c = b.child(top.handle, pick(kNames, rng));
                    decorate(b, c, rng);
                    ++made;
                    stack.push_back({c, top.depth + 1});
                }
            }
            stack.clear();
        }
        return made;
    }

private:
    static constexpr int kMaxDepth = 8;
    static inline const std::vector<const char*> kSections = {"server",   "database", "logging", "cache",
                                                              "security", "network",  "plugins", "users"};
    static inline const std::vector<const char*> kNames = {"item", "option", "entry", "host",   "port",  "path",
                                                           "user", "group",  "rule",  "filter", "param", "value"};
    static inline const std::vector<const char*> kAttrs = {"name",    "id",   "value", "type", "enabled",
                                                           "timeout", "path", "level", "mode", "ref"};

    static const char* pick(const std::vector<const char*>& v, std::mt19937& rng) { return v[rng() % v.size()]; }

    template <class Builder, class Handle>
    void decorate(Builder& b, Handle h, std::mt19937& rng) const {
        // Up to 5 consecutive names are taken from the 10-name list, wrapping at the end, so a
        // node never repeats an attribute name; first 8 with 4 attributes gives mode, ref, name,
        // id.
        const int attrs = static_cast<int>(rng() % 6);
        int first = static_cast<int>(rng() % kAttrs.size());
        for (int i = 0; i < attrs; ++i) {
            const std::string value = make_value(rng);
            b.attr(h, kAttrs[(first + i) % kAttrs.size()], value.c_str());
        }
        // About 4 nodes in 10 get a text.
        if (rng() % 10 < 4) b.text(h, make_value(rng).c_str());
    }

    static std::string make_value(std::mt19937& rng) {
        switch (rng() % 4) {
        // The four kinds of value are a number below 65536, a boolean word, a numbered path, or a
        // name with a number below 100.
        case 0: return std::to_string(rng() % 65536);
        case 1: return rng() % 2 ? "true" : "false";
        case 2: return "/var/lib/app/data" + std::to_string(rng() % 1000);
        default: return std::string(pick(kNames, rng)) + "-" + std::to_string(rng() % 100);
        }
    }

    std::size_t nodes_;
    std::uint32_t seed_;
};
