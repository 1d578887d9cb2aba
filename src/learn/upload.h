#pragma once

// Posting the learning data to the release website.

#include "install/learn_share.h"
#include "learn/payload.h"
#include "net/release_site.h"

namespace learn {

using install::Failed;
using install::LearnOutcome;
using install::NothingToSend;
using install::Sent;

// NothingToSend, without a connection, when the payload's five lists are empty. Otherwise one
// POST of write_learn_json's text to the site's "/manager/learn": any answer is Sent with its
// status and the bytes sent (its body is not read); no client or no answer is Failed with the
// client's text.
LearnOutcome upload_learn(const LearnPayload& payload, const net::ReleaseSite& site);

}  // namespace learn
