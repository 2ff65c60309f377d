// COFRALI: a metade Windows do sistema: o que o arquivo novo herda do
// original (ACL, dono, atributos, compressão, fluxos, criptografia) e a troca.
#include "app_sistema.h"
#include "app_sistema_metades.h"
#include "app_sistema_windows_comum.h"
#include "app_texto.h"

#include "utilidades_windows.h"

#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// A ACL do original no novo; "" se ela foi mantida, senão o que dizer.
static std::string manter_acl(HANDLE novo, HANDLE original) {
  PACL lista = nullptr;
  PSECURITY_DESCRIPTOR descritor_de_seguranca = nullptr;
  DWORD codigo = GetSecurityInfo(original, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &lista,
                                 nullptr, &descritor_de_seguranca);
  if (codigo == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL controle = 0;
    DWORD revisao;
    GetSecurityDescriptorControl(descritor_de_seguranca, &controle, &revisao);
    SECURITY_INFORMATION protecao = (controle & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION;
    codigo = SetSecurityInfo(novo, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protecao, nullptr, nullptr, lista,
                             nullptr);
    LocalFree(descritor_de_seguranca);
  }
  if (codigo == ERROR_SUCCESS) return "";
  return "as permissões (ACL) não puderam ser mantidas (" + descrever_errno(errno_do_windows(codigo)) + ")";
}

// O dono do original. O novo nasce de quem grava; dar outro dono pede o
// privilégio de restaurar arquivos (ou ser de um grupo que pode ser dono),
// e sem ele o dono novo é dito.
static std::string manter_dono(HANDLE novo, HANDLE original) {
  PSID dono = nullptr, dono_do_novo = nullptr;
  PSECURITY_DESCRIPTOR do_original = nullptr, do_novo = nullptr;
  DWORD codigo = GetSecurityInfo(original, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &dono, nullptr, nullptr,
                                 nullptr, &do_original);
  std::string aviso;
  if (codigo != ERROR_SUCCESS) {
    aviso = "o dono do arquivo não pôde ser lido, e o novo é de quem o gravou (" +
            descrever_errno(errno_do_windows(codigo)) + ")";
  } else if (GetSecurityInfo(novo, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &dono_do_novo, nullptr, nullptr,
                             nullptr, &do_novo) == ERROR_SUCCESS &&
             !EqualSid(dono, dono_do_novo)) {
    codigo = SetSecurityInfo(novo, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, dono, nullptr, nullptr, nullptr);
    if (codigo != ERROR_SUCCESS)
      aviso = "o arquivo era de " + nomear_sid(dono) + " e agora é de " + nomear_sid(dono_do_novo) +
              ", que o gravou (" + descrever_errno(errno_do_windows(codigo)) + ")";
  }
  if (do_original != nullptr) LocalFree(do_original);
  if (do_novo != nullptr) LocalFree(do_novo);
  return aviso;
}

// A compressão do NTFS, ligada no novo se o original a tinha.
static std::string manter_compressao(HANDLE novo, DWORD atributos_do_original) {
  if (!(atributos_do_original & FILE_ATTRIBUTE_COMPRESSED)) return "";
  USHORT formato = COMPRESSION_FORMAT_DEFAULT;
  DWORD devolvidos;
  if (DeviceIoControl(novo, FSCTL_SET_COMPRESSION, &formato, sizeof formato, nullptr, 0, &devolvidos, nullptr))
    return "";
  return "a compressão do NTFS não pôde ser mantida (" + descrever_errno(errno_do_windows(GetLastError())) + ")";
}

// Os atributos oculto, de sistema, não indexado e de arquivamento do original
// no novo; "" se foram mantidos, senão o que dizer. Sem nenhum deles, o novo
// também fica sem: o sistema marca para arquivamento quem acaba de ser escrito.
static std::string manter_atributos(HANDLE novo, DWORD atributos_do_original) {
  static const std::pair<DWORD, const char*> nomes[] = {{FILE_ATTRIBUTE_HIDDEN, "oculto"},
                                                       {FILE_ATTRIBUTE_SYSTEM, "de sistema"},
                                                       {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, "não indexado"},
                                                       {FILE_ATTRIBUTE_ARCHIVE, "de arquivamento"}};
  FILE_BASIC_INFO basico{};  // datas em zero: as do novo ficam como estão
  std::vector<std::string> quais;
  for (const auto& [atributo, nome] : nomes)
    if (atributos_do_original & atributo) basico.FileAttributes |= atributo, quais.push_back(nome);
  if (basico.FileAttributes == 0) basico.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (SetFileInformationByHandle(novo, FileBasicInfo, &basico, sizeof basico)) return "";
  DWORD codigo = GetLastError();
  const std::string porque = " (" + descrever_errno(errno_do_windows(codigo)) + ")";
  if (quais.empty())
    return "o atributo de arquivamento, que o arquivo não tinha, não pôde ser tirado do novo" + porque;
  std::string lista = quais[0];
  for (size_t i = 1; i < quais.size(); ++i) lista += (i + 1 == quais.size() ? " e " : ", ") + quais[i];
  if (quais.size() == 1) return "o atributo " + lista + " não pôde ser mantido" + porque;
  return "os atributos " + lista + " não puderam ser mantidos" + porque;
}

// O caminho completo do arquivo aberto em `alca`, "" se o sistema não o dá.
static std::wstring caminho_da_alca(HANDLE alca) {
  std::wstring caminho(MAX_PATH, L'\0');
  for (;;) {
    DWORD tamanho = GetFinalPathNameByHandleW(alca, caminho.data(), static_cast<DWORD>(caminho.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (tamanho == 0) return L"";
    if (tamanho < caminho.size()) {
      caminho.resize(tamanho);
      return caminho;
    }
    caminho.resize(tamanho);
  }
}

// Copia o fluxo de dados `fluxo` (":nome:$DATA") do arquivo `de` para o `para`.
static Erro copiar_fluxo(const std::wstring& de, const std::wstring& para, const std::wstring& fluxo) {
  HANDLE origem = CreateFileW((de + fluxo).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (origem == INVALID_HANDLE_VALUE) return erro_do_windows(GetLastError());
  HANDLE destino = CreateFileW((para + fluxo).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  Erro erro = destino == INVALID_HANDLE_VALUE ? erro_do_windows(GetLastError()) : Erro{};
  std::string pedaco(1 << 16, '\0');
  while (!erro) {
    DWORD lidos = 0, escritos = 0;
    if (!ReadFile(origem, pedaco.data(), static_cast<DWORD>(pedaco.size()), &lidos, nullptr)) {
      erro = erro_do_windows(GetLastError());
    } else if (lidos == 0) {
      erro = conferir(FlushFileBuffers(destino));
      break;
    } else if (!WriteFile(destino, pedaco.data(), lidos, &escritos, nullptr) || escritos != lidos) {
      erro = erro_do_windows(GetLastError());
    }
  }
  if (destino != INVALID_HANDLE_VALUE) CloseHandle(destino);
  CloseHandle(origem);
  return erro;
}

// Os fluxos alternativos de dados do original (a marca de "baixado da
// internet", o que outro programa guardou ao lado da lista), copiados para o
// novo. Um sistema de arquivos sem eles (FAT, exFAT, uma pasta de rede) diz
// que não sabe listá-los: nada a manter.
static std::string manter_fluxos(HANDLE novo, HANDLE original) {
  std::vector<unsigned char> lista(4096);
  for (;;) {
    if (GetFileInformationByHandleEx(original, FileStreamInfo, lista.data(), static_cast<DWORD>(lista.size())))
      break;
    DWORD codigo = GetLastError();
    if (codigo == ERROR_MORE_DATA && lista.size() < (1u << 24)) {
      lista.resize(lista.size() * 4);
      continue;
    }
    if (codigo == ERROR_INVALID_PARAMETER || codigo == ERROR_INVALID_FUNCTION || codigo == ERROR_NOT_SUPPORTED ||
        codigo == ERROR_HANDLE_EOF)
      return "";
    return "não foi possível ver se o arquivo tinha fluxos alternativos de dados, que podem não ter sido mantidos (" +
           descrever_errno(errno_do_windows(codigo)) + ")";
  }
  std::wstring de, para;
  std::string perdidos;
  for (size_t posicao = 0;;) {
    const auto* fluxo = reinterpret_cast<const FILE_STREAM_INFO*>(lista.data() + posicao);
    std::wstring nome(fluxo->StreamName, fluxo->StreamNameLength / sizeof(wchar_t));
    if (nome != L"::$DATA") {
      if (de.empty()) de = caminho_da_alca(original), para = caminho_da_alca(novo);
      Erro erro = de.empty() || para.empty() ? Erro{ENOENT, {}} : copiar_fluxo(de, para, nome);
      if (erro) perdidos += (perdidos.empty() ? "" : ", ") + citar_texto(para_utf8(nome)) + " (" + descrever(erro) + ")";
    }
    if (fluxo->NextEntryOffset == 0) break;
    posicao += fluxo->NextEntryOffset;
  }
  if (perdidos.empty()) return "";
  return "os fluxos alternativos de dados " + perdidos + " não puderam ser mantidos";
}

// A ACL, o dono, os atributos de arquivo oculto e de sistema, a compressão e
// os fluxos alternativos de dados do original; a criptografia (EFS) vem na
// troca, com o novo já fechado. O ReplaceFileW manteria quase tudo isso de
// uma vez, mas numa das falhas dele (ERROR_UNABLE_TO_MOVE_REPLACEMENT, sem
// backup) o arquivo da lista deixa de existir e só o temporário fica; com
// backup, a lista pode ficar só sob o nome dele. Cada coisa é copiada aqui,
// e o que não pôde ser é dito.
Erro dar_dono_e_modo(int novo, int original, const Identidade& lida, std::string* aviso) {
  aviso->clear();
  if (!lida.existe) {
    // Sem original, o arquivo fica com o que herdaria do diretório.
    ACL vazia;
    if (!InitializeAcl(&vazia, sizeof vazia, ACL_REVISION)) return erro_do_windows(GetLastError());
    DWORD codigo = SetSecurityInfo(alca_de(novo), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, &vazia, nullptr);
    return codigo == ERROR_SUCCESS ? Erro{} : erro_do_windows(codigo);
  }
  FILE_BASIC_INFO basico{};
  std::string sem_atributos;
  if (!GetFileInformationByHandleEx(alca_de(original), FileBasicInfo, &basico, sizeof basico)) {
    DWORD codigo = GetLastError();
    sem_atributos = "os atributos do arquivo (oculto, de sistema, não indexado, de arquivamento, comprimido) não "
                    "puderam ser lidos, e o novo fica sem eles (" + descrever_errno(errno_do_windows(codigo)) + ")";
  }
  for (const std::string& perdido :
       {manter_acl(alca_de(novo), alca_de(original)), manter_dono(alca_de(novo), alca_de(original)),
        manter_compressao(alca_de(novo), basico.FileAttributes), manter_fluxos(alca_de(novo), alca_de(original)),
        sem_atributos.empty() ? manter_atributos(alca_de(novo), basico.FileAttributes) : sem_atributos})
    if (!perdido.empty()) *aviso += (aviso->empty() ? "" : "; ") + perdido;
  return {};
}

Erro levar_ao_disco(int descritor) { return conferir(FlushFileBuffers(alca_de(descritor))); }

// O Windows não tem como começar a escrita de um trecho sem esperar por ela.
void adiantar_ao_disco(int, int64_t, int64_t) {}

// Um arquivo criptografado (EFS) não é trocado por um simples, que deixaria a
// lista legível para quem abrir o disco: o novo, já fechado (como o
// EncryptFileW pede), é criptografado antes da troca, e se não pode ser, a
// troca não acontece.
static Erro criptografar_como_o_original(const std::wstring& original, const std::wstring& novo) {
  DWORD do_original = GetFileAttributesW(original.c_str());
  if (do_original == INVALID_FILE_ATTRIBUTES || !(do_original & FILE_ATTRIBUTE_ENCRYPTED)) return {};
  DWORD do_novo = GetFileAttributesW(novo.c_str());
  if (do_novo != INVALID_FILE_ATTRIBUTES && (do_novo & FILE_ATTRIBUTE_ENCRYPTED)) return {};
  if (EncryptFileW(novo.c_str())) return {};
  Erro erro = erro_do_windows(GetLastError());
  erro.explicacao = "o arquivo é criptografado (EFS), e o novo não pôde ser (" + descrever(erro) +
                    "): um arquivo criptografado não é trocado por um simples";
  return erro;
}

Erro cifrar_como_o_original(int original, const Diretorio& diretorio, const std::string& nome) {
  if (original < 0) return {};
  return criptografar_como_o_original(caminho_da_alca(alca_de(original)), para_utf16(diretorio.prefixo + nome));
}

Troca trocar_arquivo(const Diretorio& diretorio, const std::string& novo, const std::string& nome,
                     bool original_existe, const std::function<bool()>& conferir_original) {
  DWORD opcoes = MOVEFILE_WRITE_THROUGH | (original_existe ? MOVEFILE_REPLACE_EXISTING : 0);
  std::wstring de = para_utf16(diretorio.prefixo + novo), para = para_utf16(diretorio.prefixo + nome);
  if (original_existe)
    if (Erro erro = criptografar_como_o_original(para, de)) return {Troca::falhou, erro};
  for (int tentativa = 0;; ++tentativa) {
    // De novo a cada tentativa: no intervalo outro programa pode ter gravado.
    if (!conferir_original()) return {Troca::mudou_por_fora, {}};
    if (MoveFileExW(de.c_str(), para.c_str(), opcoes)) return {Troca::trocado, {}};
    DWORD codigo = GetLastError();
    if (codigo == ERROR_FILE_EXISTS || codigo == ERROR_ALREADY_EXISTS)
      return {Troca::mudou_por_fora, erro_do_windows(codigo)};
    bool em_uso = codigo == ERROR_ACCESS_DENIED || codigo == ERROR_SHARING_VIOLATION;
    if (!em_uso || tentativa == 40) return {Troca::falhou, erro_do_windows(codigo)};
    Sleep(25);  // alguém lê o arquivo sem deixar renomear: em geral é um instante
  }
}

// MOVEFILE_WRITE_THROUGH já leva a troca ao disco.
Erro sincronizar_diretorio(const Diretorio&) { return {}; }
