#include "kzsvc/services/remote/answer_buffers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using kzsvc::answer_buffers;

TEST(AnswerBuffers, AnAnswersBufferComesBackGrownAndEmpty) {
    answer_buffers buffers(2, 1 << 20);
    const uint8_t* memory = nullptr;
    {
        auto answer = buffers.Take();
        answer->Extend(100000);
        memory = answer->data();
        auto stillSending = answer; // the socket core's copy, held until the last byte left
        answer.reset();
        EXPECT_EQ(buffers.Kept(), 0u);
    }
    ASSERT_EQ(buffers.Kept(), 1u);
    auto next = buffers.Take();
    EXPECT_EQ(next->data(), memory);
    EXPECT_GE(next->capacity(), 100000u);
    EXPECT_EQ(next->size(), 0u);
    EXPECT_EQ(buffers.Kept(), 0u);
}

// Only so many buffers, each no larger than the bound, and none that never
// grew, wait for the next answer.
TEST(AnswerBuffers, KeepsABoundedNumberOfBoundedBuffers) {
    answer_buffers buffers(2, 1 << 20);
    {
        std::vector<std::shared_ptr<glasspane::image::ByteBuffer>> answers;
        for (int i = 0; i < 4; ++i) answers.push_back(buffers.Take());
        for (auto& a : answers) a->Extend(4096);
        answers.push_back(buffers.Take());
        answers.back()->Extend((1 << 20) + 1);
        answers.push_back(buffers.Take());
    }
    EXPECT_EQ(buffers.Kept(), 2u);
    buffers.Configure(1);
    EXPECT_EQ(buffers.Kept(), 1u);
}

TEST(AnswerBuffers, ABufferOutlivingItsPoolIsFreed) {
    std::shared_ptr<glasspane::image::ByteBuffer> late;
    {
        answer_buffers buffers(1, 1 << 20);
        late = buffers.Take();
        late->Extend(10);
    }
    late.reset(); // under ASan: neither a leak nor a use after free
}

} // namespace
