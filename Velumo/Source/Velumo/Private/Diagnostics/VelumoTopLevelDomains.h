#pragma once

#include "CoreMinimal.h"

/**
 * The top-level domains of the DNS root zone, as the ICANN section of the Public Suffix List names them (Latin names
 * and internationalised ones in their own script), compiled in so that what counts as an e-mail address does not
 * change with the machine. Any thread.
 */
class FVelumoTopLevelDomains
{
public:
	/**
	 * Whether the Length characters at Name, in any letter case, are a top-level domain; a name in its "xn--" form
	 * counts as one.
	 */
	static bool Contains(const TCHAR* Name, int32 Length);

	/**
	 * The writing system of a character of a domain name, told by its code point: a domain's label ends where
	 * letters of another system begin, as a sentence in Chinese, Japanese or Korean goes on from an address without
	 * a space ("qq.com登录失败"). 0 for digits, "-" and the marks and signs that go with letters of any system (a
	 * combining accent, the long-vowel mark of kana); Latin is 1.
	 */
	static int32 ScriptOf(TCHAR Character);
};
