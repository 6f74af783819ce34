// The shared part of the text-file reader and writer.
#include "core/textfile/CTextFileBase.h"

CTextFileBase::~CTextFileBase() = default;

bool CTextFileBase::Close()
{
    fd_ = -1;
    return owned_.Close();
}

bool CTextFileBase::SetConversionCodePage(unsigned codePage)
{
    if (!IsKnownCodePage(codePage))
        return false;
    codePage_ = codePage;
    return true;
}

void CTextFileBase::Own(int fd)
{
    owned_ = kavrin::UniqueFd(fd);
    fd_ = fd;
}
