// Keeping the clip on the clipboard after the program has ended, where the window system forgets what
// an ended client offered: a small process of the same program, with no window and no instance mark,
// takes the clipboard over and serves the clip until another client takes the clipboard.
#pragma once
#include <memory>
#include <string>

#include "save/clip_offer.h"

// The environment variable that starts the program as the keeper of a clip; its value names the window
// system. The clip comes on file descriptor 3; one byte on descriptor 4 tells that the clipboard is taken.
constexpr const char* kKeeperVariable = "DESKCLIP_KEEP_CLIPBOARD";

// Starts the keeper for `offer` on the named window system and waits (at most about two seconds) until it
// has taken the clipboard. False, with the reason, when it could not be started or never took it.
bool StartClipboardKeeper(const std::string& windowSystem, TClipOffer& offer, std::string& error);

// In the keeper: the clip handed over on descriptor 3 (null when it cannot be read), and the word that the
// clipboard is taken, on descriptor 4.
std::shared_ptr<TClipOffer> ReadKeptClip();
void TellClipboardTaken();

// Sends the clip in one of its formats to a reader's descriptor and closes it, on a thread of its own: a
// reader that stalls never holds the caller. The bytes are made on the caller's thread; nothing for a
// format the clip does not have.
void SendClipData(int fd, const std::shared_ptr<TClipOffer>& offer, const std::string& mimeType);
