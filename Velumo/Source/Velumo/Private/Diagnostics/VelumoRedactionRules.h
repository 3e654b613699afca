#pragma once

#include "CoreMinimal.h"

class FVelumoRedactionText;

/**
 * The rules that follow the folders, in order: download tickets, authorisations, the site's tokens and JSON web
 * tokens, the values of secrets' names, e-mail addresses. Each reads the decoded text once from the start and never
 * starts again inside what it has read, so every character is read a bounded number of times whatever the text.
 * Any thread.
 */
class FVelumoRedactionRules
{
public:
	static void Apply(FVelumoRedactionText& Text);
};
