// The host's conversions between Lua values and JSON and the boundary they
// run behind: bounded depth both ways, tables reached twice refused, and a
// Lua state out of memory giving a failure instead of a longjmp.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json_lua.h"
#include "lua_boundary.h"

namespace waymark::host {
namespace {

// A Lua state whose allocator refuses to grow past `limit` bytes in all.
class LimitedState {
public:
    LimitedState() : L_(lua_newstate(allocate, this)) { luaL_openlibs(L_); }
    ~LimitedState() { lua_close(L_); }
    LimitedState(const LimitedState&) = delete;
    LimitedState& operator=(const LimitedState&) = delete;

    lua_State* get() const { return L_; }
    // The limit counts from what the state holds now, so the libraries already opened take nothing
    // from `extra`: with 30000 bytes in use, limitTo(65536) puts the ceiling at 95536.
    void limitTo(size_t extra) { limit_ = used_ + extra; }
    void unlimit() { limit_ = SIZE_MAX; }

    // Runs Lua source that leaves one value on the stack.
    void push(const char* source) {
        ASSERT_EQ(luaL_loadstring(L_, source), 0);
        ASSERT_EQ(lua_pcall(L_, 0, 1, 0), 0) << lua_tostring(L_, -1);
    }

private:
    static void* allocate(void* self, void* block, size_t old, size_t size) {
        auto* state = static_cast<LimitedState*>(self);
        // Lua frees a block by asking for size 0 and expects null back, so this comes before the
        // limit and is no failure.
        if (size == 0) {
            state->used_ -= old;
            std::free(block);
            return nullptr;
        }
        // Only growth is refused, since Lua counts on shrinking to succeed. The old block and
        // `used_` stay as they were, and Lua turns the null into its memory error.
        if (size > old && state->used_ + (size - old) > state->limit_) return nullptr;
        void* grown = std::realloc(block, size);
        if (grown) state->used_ = state->used_ - old + size;
        return grown;
    }

    // Members are initialised in this order and lua_newstate already calls allocate, so both
    // counters must stand before `L_`.
    size_t used_ = 0;
    size_t limit_ = SIZE_MAX;
    lua_State* L_;
};

nlohmann::json nestedArrays(int levels) {
    nlohmann::json value = "bottom";
    // Moving the value in spares a copy of the whole nest at each step. Two levels give
    // [["bottom"]], none the bare string.
    for (int i = 0; i < levels; ++i) value = nlohmann::json::array({std::move(value)});
    return value;
}

void pushValue(lua_State* L, const void* value) { pushJson(L, *static_cast<const nlohmann::json*>(value)); }

TEST(JsonToLua, PushesUpToTheReadersDepthAndFailsCleanlyPastIt) {
    // The string at the bottom is no level of its own: 64 arrays around it pass, 65 fail.
    const struct {
        int levels;
        bool pushed;
    } cases[] = {{kMaxJsonDepth, true}, {kMaxJsonDepth + 1, false}, {100000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        LimitedState state;
        lua_State* L = state.get();
        const nlohmann::json value = nestedArrays(c.levels);
        ErrorText error;
        EXPECT_EQ(pushProtected(L, pushValue, &value, error), c.pushed) << error.text;
        EXPECT_EQ(lua_gettop(L), c.pushed ? 1 : 0);
        if (!c.pushed) {
            EXPECT_NE(std::string(error.text).find("nested deeper than 64 levels"), std::string::npos);
        }
    }
}

TEST(JsonToLua, AStateOutOfMemoryGivesAFailureAndStaysUsable) {
    LimitedState state;
    lua_State* L = state.get();
    const std::string big(1 << 20, 'x');
    // The text has 1048576 bytes and the state may grow by 65536, so Lua's own copy of it cannot
    // be made.
    state.limitTo(64 * 1024);
    ErrorText error;
    EXPECT_FALSE(pushTextProtected(L, big.data(), big.size(), error));
    EXPECT_STREQ(error.text, "not enough memory");
    EXPECT_EQ(lua_gettop(L), 0);
    state.unlimit();
    ASSERT_TRUE(pushTextProtected(L, big.data(), big.size(), error)) << error.text;
    EXPECT_EQ(lua_objlen(L, -1), big.size());
}

TEST(LuaToJson, ATableReachedTwiceIsRefusedInEitherModeWhereItOnceGrewWithoutBound) {
    // The first two hold a cycle. The third has none, only one table in two places, and is refused
    // all the same.
    const char* const tables[] = {
        "local t = {} t.self = t return t",
        "local a, b = {}, {} a.next, b.next = b, a return { a, b }",
        "local shared = {} return { shared, shared }",
    };
    for (const char* source : tables) {
        for (const JsonMode mode : {JsonMode::journal, JsonMode::exact}) {
            SCOPED_TRACE(source);
            LimitedState state;
            state.push(source);
            EXPECT_THROW(luaToJson(state.get(), -1, mode), RefusedValue);
            EXPECT_EQ(lua_gettop(state.get()), 1) << "the stack is as it was";
        }
    }
}

TEST(LuaToJson, AJournalLineKeepsEveryValueAsItAlwaysHas) {
    LimitedState state;
    // The raw string leaves \0 for Lua to read, which makes `text` three bytes long with a zero in
    // the middle.
    state.push(R"(
        local deep = "bottom"
        for _ = 1, 40 do deep = { deep } end
        return { text = "a\0b", [1.5] = 0 / 0, [true] = print, deep = deep, list = { 1, 2.5 } }
    )");
    const nlohmann::json line = luaToJson(state.get(), -1, JsonMode::journal);
    // The line's own table is level 1, so 31 arrays reach level 32 and the table at level 33
    // becomes the marker. The inner 9 of the 40 tables, and "bottom" with them, are gone.
    nlohmann::json deep = "<table nested too deep>";
    for (int i = 0; i < 31; ++i) deep = nlohmann::json::array({deep});
    // 0 / 0 is NaN, which JSON cannot hold, so null is expected. Number and boolean keys become
    // strings.
    EXPECT_EQ(line, (nlohmann::json{{"text", std::string("a\0b", 3)},
                                    {"1.5", nullptr},
                                    {"true", "function"},
                                    {"deep", deep},
                                    {"list", {1, 2.5}}}));
}

}  // namespace
}  // namespace waymark::host
