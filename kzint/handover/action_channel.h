#pragma once
#include "kzint/handover/capture_action.h"
#include "platform/unique_fd.h"

#include <optional>
#include <string>

namespace kzint {

// The running tray instance takes capture actions over an abstract UNIX
// sequenced-packet socket of this user, display and session. Abstract names
// are open to every local user, so each end checks the other's credentials:
// only the same user id is heard or spoken to (not even root's).

enum class HandOverResult {
    Accepted,   // the tray instance takes the action
    NoInstance, // none runs (or the name is another user's)
    NoAnswer,   // it took the message but did not answer in time
};

// Gives the action to the tray instance and waits at most timeoutMs in all
// for its answer, a wait for a place in its full backlog (an instance that
// stopped or hangs) included; the capture itself happens after the answer.
HandOverResult HandOver(const CaptureAction& action, int timeoutMs);

// The one message a peer sends for the action.
std::string EncodeAction(const CaptureAction& action);

// The tray instance's end, non-blocking; an invalid descriptor when the name
// is taken or the socket can't be made.
platform::UniqueFd ListenForActions(int backlog);
// Whether a connected peer may hand actions over: only a process of this
// user id (not even root's).
bool MayHandOver(int peer);
// What a peer's socket holds, read without waiting: its action, nothing yet,
// or no action ever (a malformed message, or the peer gone).
enum class PeerMessage { Action, NotYet, None };
PeerMessage ReadAction(int peer, CaptureAction& action);
// Tells the peer that its action is taken; false when it is gone (it gave
// up waiting and said so).
bool Answer(int peer);

// "HandOverTimeoutMs" of the program's settings key (current user): how long
// the command waits for the tray instance's answer, and the tray instance
// for a peer's message. 2000 by default, 100 to 60000.
int HandOverTimeoutMs();

// The socket's name: the exclusive object name of the action channel.
std::string ActionChannelName();

} // namespace kzint
