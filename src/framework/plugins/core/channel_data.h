#pragma once
// Data a channel leaves for its page to fetch, by the channel's data id.
#include <optional>
#include <string>

#include "framework/invoke.h"

namespace korvi {

void leave_channel_data(const std::string& id, InvokeResponse data);
std::optional<InvokeResponse> take_channel_data(const std::string& id);

}  // namespace korvi
