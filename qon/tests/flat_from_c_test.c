/* The flat interface as a C caller sees it: this file is C, so the header
 * must be too, and the calls must work through it. Exits non-zero on the
 * first wrong answer, naming it. */
#include <stdio.h>
#include <string.h>

#include "qon/flat/flat.h"

static int failures = 0;

static void expect(int holds, const char* what) {
    if (!holds) {
        fprintf(stderr, "wrong: %s\n", what);
        ++failures;
    }
}

int main(void) {
    qon_node* root = _AllocQonNodeA("root");
    qon_node* child = _CreateChildNodeA(root, "child");
    char md5[33];
    expect(root != NULL && child != NULL, "nodes are made");
    _SetAttrInt64A(child, "size", INT64_C(5000000000));
    _SetAttrA(root, "name", "flat");
    _SetAttrDoubleA(root, "ratio", 0.5);
    expect(_GetNodeCount(root) == 1, "one child");
    expect(_GetChildNodeByNameA(root, "child") == child, "the child by its name");
    expect(_GetAttrInt64A(_GetChildNode(root, 0), "size", 0) == INT64_C(5000000000), "a 64-bit value");
    expect(strcmp(_GetAttrA(root, "name", ""), "flat") == 0, "a text value");
    expect(_GetAttrDoubleA(root, "ratio", 0) == 0.5, "a double value");
    expect(_GetAttrA(NULL, "name", NULL) == NULL, "no node gives the default");
    expect(_QonNodeMD5(root, md5, false) != NULL && strlen(md5) == 32, "a checksum in text");
    _FreeQonNode(root);
    return failures == 0 ? 0 : 1;
}
