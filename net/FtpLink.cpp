/*
 * Creates the State that a link and its copies share.
 */
#include "net/FtpLink.h"

#include "net/FtpLinkState.h"

namespace tolvane::net {

FtpLink::FtpLink() : state_(std::make_shared<State>()) {}

}  // namespace tolvane::net
