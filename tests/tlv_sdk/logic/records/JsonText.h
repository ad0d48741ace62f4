#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>

namespace tlv::logic::test {

// The JSON value of a text the test spells out; a parse failure fails the test.
inline Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

}  // namespace tlv::logic::test
