#include "registry_fixture.h"

#include "platform/event.h"

using namespace platform::registry;
using platform::WaitForAny;

namespace {

// Long enough for a stray inotify event to arrive; a positive wait ends early.
constexpr int kQuietMs = 300;
constexpr int kFireMs = 5000;

} // namespace

TEST_F(RegistryTest, NotificationFiresForValueChangesOfTheKeyOnly) {
    auto key = Key::Create(Hive::LocalMachine, "Settings\\kzautsvc");
    auto sub = Key::Create(Hive::LocalMachine, "Settings\\kzautsvc\\Sub");
    ASSERT_TRUE(key && sub);
    Error error;
    auto notifier = key->WatchValues(&error);
    ASSERT_TRUE(notifier) << error.text;

    // Sub-keys: their values, new ones, deleted ones.
    ASSERT_TRUE(sub->Set(Value::Number("Timeout", 1)));
    ASSERT_TRUE(Key::Create(Hive::LocalMachine, "Settings\\kzautsvc\\Other"));
    ASSERT_TRUE(Key::DeleteTree(Hive::LocalMachine, "Settings\\kzautsvc\\Other"));
    EXPECT_EQ(WaitForAny({notifier.get()}, kQuietMs), platform::kWaitTimeout);

    // A value of the key itself, written through another handle: one wake-up.
    ASSERT_TRUE(Key::Open(Hive::LocalMachine, "SETTINGS\\KZAUTSVC", Access::Write)->Set(Value::Number("Timeout", 5)));
    EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0);
    EXPECT_EQ(WaitForAny({notifier.get()}, kQuietMs), platform::kWaitTimeout);

    // Reading does not count as a change.
    ASSERT_TRUE(key->Values());
    EXPECT_EQ(WaitForAny({notifier.get()}, kQuietMs), platform::kWaitTimeout);

    ASSERT_TRUE(key->Delete("Timeout"));
    EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0);

    // The order of the wait list decides between a set event and a change.
    platform::Event kill(platform::ResetMode::Manual);
    kill.Set();
    ASSERT_TRUE(key->Set(Value::Number("Timeout", 6)));
    EXPECT_EQ(WaitForAny({&kill, notifier.get()}, kFireMs), 0);
    EXPECT_EQ(WaitForAny({notifier.get(), &kill}, kFireMs), 0);
}

TEST_F(RegistryTest, NotificationFiresWhenTheKeyIsDeleted) {
    auto key = Key::Create(Hive::CurrentUser, "Gone");
    auto notifier = key->WatchValues();
    ASSERT_TRUE(notifier);
    ASSERT_TRUE(Key::DeleteTree(Hive::CurrentUser, "Gone"));
    EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0);
    Error error;
    EXPECT_FALSE(key->Values(&error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(key->Set(Value::Number("n", 1), &error));
    EXPECT_EQ(error.code, ENOENT);
}

TEST_F(RegistryTest, NotificationOutlivesTheKeyBeingDeletedAndMadeAgain) {
    const char* path = "Settings\\kzautsvc";
    auto key = Key::Create(Hive::LocalMachine, path);
    ASSERT_TRUE(key);
    Error error;
    auto notifier = key->WatchValues(&error);
    ASSERT_TRUE(notifier) << error.text;

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Key::DeleteTree(Hive::LocalMachine, path));
        EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0) << "deleted";
        // While the key is gone, its neighbours are none of its business.
        ASSERT_TRUE(Key::Create(Hive::LocalMachine, "Settings\\Other")->Set(Value::Number("n", 1)));
        EXPECT_EQ(WaitForAny({notifier.get()}, kQuietMs), platform::kWaitTimeout);

        auto again = Key::Create(Hive::LocalMachine, path);
        ASSERT_TRUE(again);
        EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0) << "made again";
        ASSERT_TRUE(again->Set(Value::Number("Timeout", uint32_t(round))));
        EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0) << "value of the new key";
        EXPECT_EQ(WaitForAny({notifier.get()}, kQuietMs), platform::kWaitTimeout);
    }
}

TEST_F(RegistryTest, NotificationFollowsTheKeyWhenItsParentsComeAndGo) {
    const char* path = "Settings\\Deep\\kzautsvc";
    auto key = Key::Create(Hive::CurrentUser, path);
    ASSERT_TRUE(key);
    auto notifier = key->WatchValues();
    ASSERT_TRUE(notifier);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Deleted with its parents and made again without pause: the notifier
        // may see everything at once.
        ASSERT_TRUE(Key::DeleteTree(Hive::CurrentUser, "Settings"));
        auto again = Key::Create(Hive::CurrentUser, path);
        ASSERT_TRUE(again && again->Set(Value::Text("Folder", "a")));
        EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0);
        while (WaitForAny({notifier.get()}, kQuietMs) == 0) {}
        ASSERT_TRUE(again->Set(Value::Text("Folder", "b")));
        EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0) << "value of the new key";

        // Parents made one at a time while the notifier waits for them.
        ASSERT_TRUE(Key::DeleteTree(Hive::CurrentUser, "Settings"));
        EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0);
        ASSERT_TRUE(Key::Create(Hive::CurrentUser, "Settings"));
        ASSERT_TRUE(Key::Create(Hive::CurrentUser, "Settings\\Deep"));
        EXPECT_EQ(WaitForAny({notifier.get()}, kQuietMs), platform::kWaitTimeout);
        again = Key::Create(Hive::CurrentUser, path);
        ASSERT_TRUE(again);
        EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0) << "made again";
        ASSERT_TRUE(again->Set(Value::Text("Folder", "c")));
        EXPECT_EQ(WaitForAny({notifier.get()}, kFireMs), 0) << "value of the new key";
    }
}
