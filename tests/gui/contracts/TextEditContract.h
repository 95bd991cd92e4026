#pragma once

// Edits: SetText fires OnTextUpdate (EN_UPDATE) and is not limited; what the
// administrator types or pastes is held to the field's limit in UTF-16 units
// (credentials in UTF-8 bytes), and single-line edits lose CR, LF and NUL.
//
// Traits: `Make(EditKind)`; `Type(control, utf8)` types or pastes at the
// end and returns whether the text changed; `Settle()`.

#include "contracts/Recorders.h"

#include <gtest/gtest.h>

namespace contracts {

enum class EditKind { SingleLine, MultiLine, Password };

template <typename Traits>
class TextEditContract : public ::testing::Test {};
TYPED_TEST_SUITE_P(TextEditContract);

TYPED_TEST_P(TextEditContract, SetTextFiresTheUpdateEvenWhenTheTextIsTheSame) {
    for (EditKind kind : {EditKind::SingleLine, EditKind::MultiLine, EditKind::Password}) {
        auto edit = TypeParam::Make(kind);
        TextRecorder recorder;
        edit->BindTextEvents(&recorder);
        edit->SetText("appliance");
        edit->SetText("appliance");
        edit->SetText("");
        TypeParam::Settle();
        EXPECT_EQ(recorder.updates, 3) << static_cast<int>(kind);
        EXPECT_EQ(edit->GetText(), "");
    }
}

TYPED_TEST_P(TextEditContract, TextSetFromCodeIsNotLimitedButTypingIs) {
    auto edit = TypeParam::Make(EditKind::SingleLine);
    edit->LimitToField(EField::ScheduleDay);
    edit->SetText("12345");
    TypeParam::Settle();
    EXPECT_EQ(edit->GetText(), "12345");
    EXPECT_FALSE(TypeParam::Type(*edit, "6"));
    EXPECT_EQ(edit->GetText(), "12345");

    edit->SetText("");
    TextRecorder recorder;
    edit->BindTextEvents(&recorder);
    EXPECT_TRUE(TypeParam::Type(*edit, "3"));
    EXPECT_TRUE(TypeParam::Type(*edit, "1"));
    EXPECT_FALSE(TypeParam::Type(*edit, "9"));
    EXPECT_EQ(edit->GetText(), "31");
    EXPECT_EQ(recorder.updates, 2);
}

// Every kind of limit: filled to it with Japanese text takes it, and once
// with a character outside the BMP at its end; one unit (byte) more is refused.
TYPED_TEST_P(TextEditContract, FieldsTakeTheirLimitAndRefuseOneUnitMore) {
    struct Case {
        EField field;
        EditKind kind;
    };
    const Case cases[] = {
        {EField::ApplianceDescription, EditKind::SingleLine},    // 259 units
        {EField::DeliveryEmailSubject, EditKind::SingleLine},    // 16382 units
        {EField::DeliveryEmailText, EditKind::MultiLine},        // 16382 units
        {EField::ADServerAddress, EditKind::SingleLine},         // 511 units
        {EField::DeliveryFilename, EditKind::SingleLine},        // 100 units
        {EField::ScheduleTime, EditKind::SingleLine},            // 5 units
        {EField::AppliancePassword, EditKind::Password},         // 245 bytes
        {EField::ADServerUsername, EditKind::SingleLine},        // 245 bytes
    };
    for (const Case& c : cases) {
        const FieldLimit& limit = LimitOf(c.field);
        SCOPED_TRACE(std::string(limit.name));
        // The e-mail fields' 16382 units are slow to lay out: their character
        // outside the BMP is only tried where one unit is left (below).
        const bool large = limit.limit > kADServerLimit;
        for (const bool outsideBmp : {false, true}) {
            if (outsideBmp && large) continue;
            auto edit = TypeParam::Make(c.kind);
            edit->LimitToField(c.field);
            std::string full;
            if (limit.unit == ELimitUnit::Utf8Bytes) {
                // Three bytes a character, the rest in ASCII.
                const std::size_t tail = outsideBmp ? 4 : 0;
                full = Japanese((limit.limit - tail) / 3);
                full += std::string((limit.limit - tail) % 3, 'x');
                if (outsideBmp) full += kOutsideBmp;
            } else {
                full = Japanese(limit.limit - (outsideBmp ? 2 : 0));
                if (outsideBmp) full += kOutsideBmp;
            }
            ASSERT_EQ(TextLength(full, limit.unit), limit.limit);
            EXPECT_TRUE(TypeParam::Type(*edit, full));
            EXPECT_EQ(edit->GetText(), full);
            EXPECT_FALSE(TypeParam::Type(*edit, "x"));
            EXPECT_FALSE(TypeParam::Type(*edit, Japanese(1)));
            EXPECT_EQ(edit->GetText(), full);
        }
        // The character outside the BMP does not fit where one unit is left.
        auto edit = TypeParam::Make(c.kind);
        edit->LimitToField(c.field);
        const std::string almost = limit.unit == ELimitUnit::Utf8Bytes
                                       ? Japanese((limit.limit - 3) / 3) + std::string((limit.limit - 3) % 3, 'x')
                                       : Japanese(limit.limit - 1);
        EXPECT_TRUE(TypeParam::Type(*edit, almost));
        EXPECT_FALSE(TypeParam::Type(*edit, kOutsideBmp));
        EXPECT_EQ(edit->GetText(), almost);
    }
}

TYPED_TEST_P(TextEditContract, SingleLineEditsLoseLineBreaksMultiLineEditsKeepThem) {
    auto single = TypeParam::Make(EditKind::SingleLine);
    single->LimitToField(EField::DeliverySender);
    EXPECT_TRUE(TypeParam::Type(*single, "admin\r\n@example.test\n"));
    EXPECT_EQ(single->GetText(), "admin@example.test");
    EXPECT_FALSE(TypeParam::Type(*single, "\r\n"));
    EXPECT_EQ(single->GetText(), "admin@example.test");

    auto password = TypeParam::Make(EditKind::Password);
    password->LimitToField(EField::DeliverySMTPPassword);
    EXPECT_TRUE(TypeParam::Type(*password, "pa\nss\r"));
    EXPECT_EQ(password->GetText(), "pass");

    auto multi = TypeParam::Make(EditKind::MultiLine);
    multi->LimitToField(EField::DeliveryEmailText);
    EXPECT_TRUE(TypeParam::Type(*multi, "こんにちは\nreport"));
    EXPECT_EQ(multi->GetText(), "こんにちは\nreport");
}

REGISTER_TYPED_TEST_SUITE_P(TextEditContract, SetTextFiresTheUpdateEvenWhenTheTextIsTheSame,
                            TextSetFromCodeIsNotLimitedButTypingIs, FieldsTakeTheirLimitAndRefuseOneUnitMore,
                            SingleLineEditsLoseLineBreaksMultiLineEditsKeepThem);

}  // namespace contracts
