#pragma once
// Tests only: a look into the end of every transfer (URLSession::cancelAllTransfers).

#include <functional>

namespace platform {

// Runs `hook` on the thread that cancels all transfers, once the network thread has ended and before the
// transfers it held are ended (a test starts another transfer there); empty for none.
void setURLSessionEndingTransfersHookForTesting(std::function<void()> hook);

}  // namespace platform
