// The help screen (placeholder until it lands).
#pragma once
int help_screen_run();
