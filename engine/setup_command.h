// Runs the product's setup command in an invisible CMD.EXE session that is a child of the
// installer, and waits until that session has ended.
#pragma once

// The termination queue of the session; one call holds it from start to end.
inline constexpr const char SetupQueueName[] = "\\QUEUES\\CHILD.QUE";

// arguments: the command processor's arguments ("/c X:\...\disk\setup.cmd gwq "). Returns 0
// when the session was started and its end received; otherwise shows "Error %d while attempting
// to run SETUP.CMD! Please run \"setup gwq\" from the disk directory manually." with the first
// failing call's return code and returns 1. The session's own result code is not looked at.
int RunSetupCommand(const char* arguments);
