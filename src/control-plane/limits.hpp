#pragma once

#include <cstddef>
#include <cstdint>

namespace tolva::cp {

// Everything that arrives from outside is bounded by these.
inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// A consumer's chat request carries a whole conversation.
inline constexpr std::size_t kMaxChatBodyBytes = 1024 * 1024;
inline constexpr std::size_t kMaxQueryBytes = 2 * 1024;
// One message from a node: a chunk, a done or an error.
inline constexpr std::size_t kMaxNodeMessageBytes = 256 * 1024;
// All the text one job may bring back.
inline constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

inline constexpr std::size_t kMaxIdBytes = 128;
inline constexpr std::size_t kMaxShortTextBytes = 256;
inline constexpr std::size_t kMaxModels = 64;
inline constexpr std::size_t kMaxModelIdBytes = 128;

inline constexpr std::size_t kMaxTemplateNameBytes = 120;
inline constexpr std::size_t kMaxTemplateDescriptionBytes = 500;
inline constexpr std::size_t kMaxPersonaBytes = 16 * 1024;
inline constexpr std::size_t kMaxTemplateTools = 64;
inline constexpr std::size_t kMaxTemplateSchedules = 16;
inline constexpr std::size_t kMaxPromptBytes = 4 * 1024;
inline constexpr std::size_t kMaxTemplatesPerDevice = 100;
inline constexpr std::size_t kMaxTemplatesListed = 200;

inline constexpr std::size_t kMaxPolicyModels = 64;
inline constexpr std::size_t kMaxChatMessages = 256;
inline constexpr std::uint64_t kMaxTokensCap = 32768;
inline constexpr std::uint64_t kDefaultMaxTokens = 1024;
// Token counts a node reports are believed only up to this.
inline constexpr std::uint64_t kMaxReportedTokens = 100'000'000;

// Signed requests: the timestamp may be this far from the service's clock either way.
inline constexpr std::uint64_t kSignedWindowMs = 5 * 60 * 1000;
// An account is eligible while one of its devices shared within this time.
inline constexpr std::uint64_t kEligibleWithinMs = 3 * 60 * 1000;

}  // namespace tolva::cp
