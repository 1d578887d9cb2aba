#pragma once

// Posting the learning data to the release website.

#include "learn/payload.h"
#include "learn/share.h"
#include "net/release_site.h"

namespace learn {

// NothingToSend, without a connection, when the payload's five lists are empty. Otherwise one
// POST of write_learn_json's text to the site's "/manager/learn": any answer is Sent with its
// status and the bytes sent (its body is not read); no client or no answer is Failed with the
// client's text.
LearnOutcome upload_learn(const LearnPayload& payload, const net::ReleaseSite& site);

}  // namespace learn
