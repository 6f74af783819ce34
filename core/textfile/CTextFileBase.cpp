// The shared part of the text-file reader and writer.
#include "core/textfile/CTextFileBase.h"

CTextFileBase::~CTextFileBase() = default;

bool CTextFileBase::Close()
{
    m_fd = -1;
    return m_owned.Close();
}

bool CTextFileBase::SetConversionCodePage(unsigned codePage)
{
    if (!IsKnownCodePage(codePage))
        return false;
    m_codePage = codePage;
    return true;
}

void CTextFileBase::Own(int fd)
{
    m_owned = kavrin::UniqueFd(fd);
    m_fd = fd;
}
