// The feedback the user sends to the maker: what the window's fields become, the e-mail test,
// and the request with its https-then-http attempts.
#pragma once

#include <string>
#include <vector>

namespace fw {

inline constexpr int kFeedbackTimeoutMs = 3000;
inline constexpr int kFeedbackMessageLimit = 10000;
inline constexpr int kFeedbackEmailLimit = 100;

// The test of the regular expression
//   ^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$
// with PCRE's meaning (so "$" also matches before a final line feed).
bool IsValidEmail(const std::u16string& text);

struct TFeedbackInput {
  bool LikeSelected = false;
  bool DislikeSelected = false;
  std::u16string LikeCaption;  // the panels' captions as shown (translated)
  std::u16string DislikeCaption;
  std::u16string Message;  // the message box's lines joined with CR LF
  std::u16string Email;
  std::u16string AppDisplayName;
  std::u16string AppVersion;
};

enum class TFeedbackProblem { None, EmptyMessage, InvalidEmail };

// The form fields to send: cmd=feedback, appname, version, feedback and, when an address was
// given, email. The message and the address are trimmed; a like or dislike goes in front of the
// message ("I like it!" + CR, with the translated caption in parentheses when it differs).
// `problem` says why nothing can be sent (then the result is empty).
std::vector<std::u16string> BuildFeedbackFields(const TFeedbackInput& input,
                                                TFeedbackProblem& problem);

// Whether a reply means the feedback arrived: "OK" once trimmed, letter case as it stands.
bool IsFeedbackDelivered(const std::u16string& reply);

// Sends the fields to host's feedback path: https first, then http when that fails; 3000 ms for
// each. Returns whether the feedback was delivered; never throws.
bool SendFeedback(const std::u16string& host, const std::vector<std::u16string>& fields,
                  int timeoutMs = kFeedbackTimeoutMs);

}  // namespace fw
