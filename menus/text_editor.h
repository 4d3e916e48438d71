// The text editor (placeholder until it lands).
#pragma once
void text_editor_run(const char* path);
