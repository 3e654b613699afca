#include "Text/VelumoStrings.h"

void FVelumoStrings::TrimCharBothEnds(FString& Text, TCHAR Character)
{
	int32 First = 0;
	int32 End = Text.Len();
	while (First < End && Text[First] == Character)
	{
		++First;
	}
	while (End > First && Text[End - 1] == Character)
	{
		--End;
	}
	if (First == 0 && End == Text.Len())
	{
		return;
	}
	Text = Text.Mid(First, End - First);
}
