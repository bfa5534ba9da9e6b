/*
 * Turns the feedback window's inputs into form fields and sends them to the maker's service.
 * BuildFeedbackFields checks and assembles the fields, using IsValidEmail for the address, and
 * SendFeedback posts them through ServiceRequest and judges the reply with IsFeedbackDelivered.
 */
#include "services/feedback.h"

#include <regex>

#include "platform/text.h"
#include "services/service_host.h"
#include "services/service_request.h"

namespace fw {

bool IsValidEmail(const std::u16string& text) {
  // The classes are ASCII, so the UTF-8 bytes of other letters never match.
  static const std::regex pattern("^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9.-]*[a-zA-Z0-9]+$",
                                  std::regex::ECMAScript);
  std::string bytes = Utf16ToUtf8(text);
  // PCRE's "$" also matches right before a line feed that ends the subject.
  if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  // ECMAScript's "$" matches only at the end here (no multiline), and "." is escaped.
  return std::regex_match(bytes, pattern);
}

std::vector<std::u16string> BuildFeedbackFields(const TFeedbackInput& input,
                                                TFeedbackProblem& problem) {
  problem = TFeedbackProblem::None;
  auto choice = [](const char16_t* english, const std::u16string& caption) {
    std::u16string text = english;
    if (caption != english) text += u" (" + caption + u")";
    return text;
  };
  const std::u16string message = TrimControlAndSpace(input.Message);
  std::u16string feedback;
  // Like takes precedence when both are selected.
  if (input.LikeSelected) {
    feedback = choice(u"I like it!", input.LikeCaption) + u"\r";
  } else if (input.DislikeSelected) {
    feedback = choice(u"I dislike it!", input.DislikeCaption) + u"\r";
  }
  feedback += message;
  // The trimmed message is tested on its own, so a like or dislike without any text still counts
  // as empty.
  if (message.empty()) {
    problem = TFeedbackProblem::EmptyMessage;
    return {};
  }
  const std::u16string email = TrimControlAndSpace(input.Email);
  if (!email.empty() && !IsValidEmail(email)) {
    problem = TFeedbackProblem::InvalidEmail;
    return {};
  }
  std::vector<std::u16string> fields = {
      u"cmd=feedback",
      u"appname=" + input.AppDisplayName,
      u"version=" + input.AppVersion,
      u"feedback=" + feedback,
  };
  if (!email.empty()) fields.push_back(u"email=" + email);
  return fields;
}

bool IsFeedbackDelivered(const std::u16string& reply) {
  return TrimControlAndSpace(reply) == u"OK";
}

bool SendFeedback(const std::u16string& host, const std::vector<std::u16string>& fields,
                  int timeoutMs) {
  try {
    std::u16string reply;
    // Any std::exception from the https attempt leads to one http attempt with the same fields; if
    // that fails too, the cleared reply counts as not delivered.
    try {
      reply = ServiceRequest(ServiceUrl(true, host, kFeedbackPath), fields, timeoutMs);
    } catch (const std::exception&) {
      try {
        reply = ServiceRequest(ServiceUrl(false, host, kFeedbackPath), fields, timeoutMs);
      } catch (const std::exception&) {
        reply.clear();
      }
    }
    return IsFeedbackDelivered(reply);
  } catch (...) {
    return false;
  }
}

}  // namespace fw
